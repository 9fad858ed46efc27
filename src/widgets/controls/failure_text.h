#pragma once

#include <QException>
#include <QString>
#include <exception>

namespace tilora {

// The message of whatever a background task failed with (QtConcurrent wraps foreign exceptions).
inline QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        if (e.exception())
            return failureText(e.exception());
        return QStringLiteral("unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace tilora
