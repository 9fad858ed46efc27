#pragma once

#include <QColor>

// The tonal palette generated from the teal seed 0xFF009688. The root applies it once (palette plus
// one style sheet); widgets that paint by hand take their colours from here.
namespace tilora::theme {

inline const QColor primary{0x00, 0x6A, 0x60};
inline const QColor onPrimary{0xFF, 0xFF, 0xFF};
inline const QColor primaryContainer{0x74, 0xF8, 0xE5};
inline const QColor onPrimaryContainer{0x00, 0x20, 0x1C};
inline const QColor secondaryContainer{0xCC, 0xE8, 0xE2};
inline const QColor onSecondaryContainer{0x05, 0x1F, 0x1C};
inline const QColor surface{0xFA, 0xFD, 0xFB};
inline const QColor surfaceVariant{0xDA, 0xE5, 0xE1};
inline const QColor onSurface{0x19, 0x1C, 0x1B};
inline const QColor onSurfaceVariant{0x3F, 0x49, 0x47};
inline const QColor outline{0x6F, 0x79, 0x77};
inline const QColor outlineVariant{0xBE, 0xC9, 0xC6};
inline const QColor error{0xBA, 0x1A, 0x1A};
inline const QColor inverseSurface{0x2D, 0x31, 0x30};
inline const QColor inverseOnSurface{0xEF, 0xF1, 0xEF};

constexpr int cardRadius = 12;
constexpr int spacing = 8;

}  // namespace tilora::theme
