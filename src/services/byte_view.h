#pragma once

#include <QByteArray>

#include "models/collage_photo.h"

namespace tilora {

// The encoded bytes as a QByteArray without copying them, for QBuffer and QImageReader. The view
// is valid as long as the bytes are.
inline QByteArray byteView(const Bytes& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

}  // namespace tilora
