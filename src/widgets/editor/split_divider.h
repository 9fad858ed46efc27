#pragma once

#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "models/collage_model.h"

namespace tilora {

// The hit band of one gap: 18 px long along the node's axis, across the node's whole width,
// centred on the gap. A tap selects the gap; a drag moves it, following the pointer one to one.
// The band paints nothing: the canvas draws the gap strip itself.
class SplitDivider : public QWidget {
  public:
    static constexpr int kBandLength = 18;

    SplitDivider(std::shared_ptr<CollageModel> model, LinearNodePtr node, std::int64_t index,
                 QWidget* parent);

    const LinearNodePtr& node() const { return node_; }
    std::int64_t index() const { return index_; }
    double mainExtent() const { return mainExtent_; }
    // The canvas lays the band out anew after every document change.
    void setMainExtent(double mainExtent) { mainExtent_ = mainExtent; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPointF _onPage(const QMouseEvent& event) const;

    std::shared_ptr<CollageModel> model_;
    LinearNodePtr node_;
    std::int64_t index_;
    double mainExtent_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPosition_;
    QPointF lastPosition_;
};

}  // namespace tilora
