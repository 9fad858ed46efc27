#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tilora {

class Screen;

// The bar on top of a screen: an optional back control, a title (text or a widget of the
// screen's own) and the screen's commands at the right end.
class AppBar : public QWidget {
    Q_OBJECT
  public:
    // With a back control when the screen lies above another one.
    AppBar(Screen* owner, bool withBack);

    void setTitle(const QString& title);
    void setTitleWidget(QWidget* widget);
    // An icon button with a tooltip; returns it so the caller can keep or restyle it.
    QToolButton* addIconAction(const QIcon& icon, const QString& tooltip,
                               std::function<void()> action);
    void addActionWidget(QWidget* widget);
    void addSpacing(int pixels);

    QToolButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void _applyTexts();

    Screen* owner_;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace tilora
