// Resizing pictures without Qt's shared threads: area averages when reducing, the cubic when
// enlarging, each axis on its own.
#include "imaging/image_scaling.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <ostream>
#include <vector>

namespace tilora {
namespace {

// A one-row or one-column grey picture from values.
QImage line(const std::vector<int>& values, bool vertical) {
    const int n = static_cast<int>(values.size());
    QImage image(vertical ? 1 : n, vertical ? n : 1, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i) {
        const int v = values[static_cast<std::size_t>(i)];
        image.setPixel(vertical ? 0 : i, vertical ? i : 0, qRgb(v, v, v));
    }
    return image;
}

struct AreaCase {
    const char* name;
    std::vector<int> source;
    std::vector<double> expected;  // each new pixel: the mean of the source area it covers
};

void PrintTo(const AreaCase& c, std::ostream* os) {
    *os << c.name;
}

class AreaReduction : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaReduction, EachPixelIsTheMeanOfTheAreaItCovers) {
    const AreaCase& c = GetParam();
    const int n = static_cast<int>(c.expected.size());
    for (const bool vertical : {false, true}) {
        const QImage out =
            scaledImage(line(c.source, vertical), vertical ? QSize(1, n) : QSize(n, 1));
        ASSERT_EQ(out.size(), vertical ? QSize(1, n) : QSize(n, 1));
        for (int i = 0; i < n; ++i) {
            const QRgb p = out.pixel(vertical ? 0 : i, vertical ? i : 0);
            EXPECT_NEAR(qRed(p), c.expected[static_cast<std::size_t>(i)], 0.51)
                << c.name << (vertical ? " down" : " across") << ", pixel " << i;
            EXPECT_EQ(qRed(p), qBlue(p));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaReduction,
    ::testing::Values(
        AreaCase{"halved", {0, 100, 200, 40}, {50, 120}},
        // 3 → 2: each new pixel covers one and a half old ones.
        AreaCase{"three to two", {30, 90, 240}, {(30 + 0.5 * 90) / 1.5, (0.5 * 90 + 240) / 1.5}},
        AreaCase{"to one pixel", {10, 20, 30, 40, 250}, {70}},
        // 5 → 2: the middle pixel is shared half and half.
        AreaCase{"five to two", {0, 0, 255, 255, 255}, {0.5 * 255 / 2.5, 255}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A flat colour stays exactly that colour at any size, reduced, enlarged or mixed.
TEST(ImageScaling, FlatColourStaysExact) {
    QImage flat(37, 23, QImage::Format_RGB32);
    flat.fill(QColor(201, 13, 77));
    for (const QSize size :
         {QSize(1, 1), QSize(5, 3), QSize(36, 22), QSize(100, 7), QSize(8, 90), QSize(111, 69)}) {
        const QImage out = scaledImage(flat, size);
        ASSERT_EQ(out.size(), size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(out.pixel(x, y), qRgb(201, 13, 77))
                    << size.width() << "×" << size.height();
        }
    }
}

// Reduced across and enlarged down at once: across it averages, down a picture that does not
// change down stays as it is.
TEST(ImageScaling, EachAxisUsesItsOwnFilter) {
    QImage stripes(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(200, 200, 200) : qRgb(0, 0, 0));
    }
    const QImage out = scaledImage(stripes, QSize(4, 10));
    ASSERT_EQ(out.size(), QSize(4, 10));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qRed(out.pixel(x, y)), 100) << x << "," << y;
    }
}

// Premultiplied pictures are averaged as they are stored, and no colour ends above its alpha,
// also where the cubic overshoots at a hard transparent edge.
TEST(ImageScaling, PremultipliedColoursStayWithinTheirAlpha) {
    QImage edge(6, 6, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    for (int y = 0; y < 6; ++y) {
        for (int x = 3; x < 6; ++x)
            edge.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    for (const QSize size : {QSize(3, 3), QSize(17, 17)}) {
        const QImage out = scaledImage(edge, size);
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                EXPECT_LE(qRed(p), qAlpha(p));
            }
        }
        if (size.width() == 3) {
            // The middle column covers one transparent and one opaque pixel: half alpha.
            EXPECT_NEAR(qAlpha(out.pixel(1, 1)), 128, 1);
        }
    }
}

}  // namespace
}  // namespace tilora
