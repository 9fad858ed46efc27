#pragma once

#include <QByteArray>

#include "models/collage_photo.h"

namespace tilora {

// The encoded bytes as a QByteArray without copying them, for QBuffer and QImageReader. The view
// is valid as long as the bytes are.
inline QByteArray byteView(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size));
}
inline QByteArray byteView(const Bytes& bytes) {
    return byteView(bytes.data(), bytes.size());
}
inline QByteArray byteView(const PhotoBytes& bytes) {
    return byteView(bytes.data(), bytes.size());
}

}  // namespace tilora
