// Helper for bench/export_bench.sh: makes the photos and the project, describes the composition
// so other tools can build the same page, and measures our page against a reference made from
// full-size decodes with a Lanczos-3 reduction.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "export/page_painter.h"
#include "export/raster_exporter.h"
#include "imaging/color_profile.h"
#include "imaging/color_transform.h"
#include "imaging/photo_decoder.h"
#include "layout/layout_generator.h"
#include "models/collage_model.h"
#include "models/crop_geometry.h"
#include "models/paper_format.h"
#include "project/project_file_service.h"

using namespace tilora;

namespace {

// A file that cannot be opened gives empty Bytes instead of an error; tagDisplayP3 catches that
// through its length check.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const PhotoBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Camera-like content: a few overlapping colour gradients, soft shapes and sensor noise. The
// detailed set adds fine sine patterns and stronger noise, which compress about twice as badly
// (foliage, fabric, gravel) and leave the decoder's entropy stage the most work.
int makePhotos(const std::string& dir, int count, unsigned seed, bool detailed) {
    // One generator runs on through the whole set, so a photo depends on those drawn before it.
    // With the same seed and standard library, a larger count adds photos without changing the
    // earlier ones.
    std::mt19937 random(seed);
    for (int n = 0; n < count; ++n) {
        // Indices 3, 7 and 11 are upright, that is photo04, photo08 and photo12.
        const bool portrait = n % 4 == 3;
        const int w = portrait ? 4000 : 6000;
        const int h = portrait ? 6000 : 4000;
        QImage img(w, h, QImage::Format_RGB32);
        std::uniform_real_distribution<double> u(0, 1);
        // One colour per corner, in the order top left, top right, bottom left, bottom right, with
        // channels between 30 and 230. The plain wave adds at most 25 either way, which keeps the
        // sum within 5 to 255 before the noise.
        double c[4][3];
        for (auto& corner : c) {
            for (double& v : corner)
                v = 30 + 200 * u(random);
        }
        // fx and fy are the number of waves across the photo's width and height, between 2 and 8;
        // 6.283 stands for a full turn.
        const double fx = 2 + 6 * u(random), fy = 2 + 6 * u(random), phase = 6.3 * u(random);
        std::normal_distribution<float> noise(0, detailed ? 10 : 6);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            const double ty = static_cast<double>(y) / h;
            for (int x = 0; x < w; ++x) {
                const double tx = static_cast<double>(x) / w;
                double wave = 25 * std::sin(fx * 6.283 * tx + phase) * std::cos(fy * 6.283 * ty);
                if (detailed) {
                    // These terms count in pixels, not in shares of the photo: 0.9 radians per
                    // pixel repeats about every 7 pixels and 0.35 about every 18, so the detail
                    // stays fine whatever the photo's size.
                    wave += 30 * std::sin(0.9 * x + 40 * ty) * std::sin(0.35 * y + 17 * tx) +
                            12 * std::sin(0.05 * (x + y) * (1 + 3 * ty));
                }
                int rgb[3];
                for (int k = 0; k < 3; ++k) {
                    // Bilinear blend of the four corner colours: the upper and lower edge are
                    // mixed by tx, then the two results by ty.
                    const double base = (c[0][k] * (1 - tx) + c[1][k] * tx) * (1 - ty) +
                                        (c[2][k] * (1 - tx) + c[3][k] * tx) * ty;
                    // The noise is drawn anew for each channel, so it is coloured grain and not
                    // just brightness. The clamp is needed because noise, and the detailed
                    // patterns with it, can leave the range of a byte.
                    rgb[k] = std::clamp(static_cast<int>(base + wave + noise(random)), 0, 255);
                }
                line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
            }
        }
        char name[64];
        std::snprintf(name, sizeof name, "/photo%02d.jpg", n + 1);
        QImageWriter writer(QString::fromStdString(dir + name), "jpeg");
        writer.setQuality(detailed ? 90 : 92);
        if (!writer.write(img)) {
            std::cerr << "cannot write " << dir << name << "\n";
            return 1;
        }
        std::cerr << "wrote " << dir << name << "\n";
    }
    return 0;
}

// Copies the photos of src into dst, every second one (photo02, photo04, ...) with a Display P3
// profile spliced into its header as APP2: the same pixels and entropy-coded data, now meaning
// Display P3, so the export converts their rows.
int tagDisplayP3(const std::string& src, const std::string& dst, int count) {
    const auto& icc = ColorProfile::displayP3()->icc();
    for (int n = 1; n <= count; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/photo%02d.jpg", n);
        Bytes bytes = readFile(src + name);
        // The first two bytes must be the JPEG start marker, because the profile is inserted
        // straight after them. This also stops on an unreadable file.
        if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
            std::cerr << "no JPEG: " << src << name << "\n";
            return 1;
        }
        if (n % 2 == 0) {
            // APP2 "ICC_PROFILE\0", sequence 1 of 1, then the profile; right after SOI.
            Bytes segment{0xFF, 0xE2, 0, 0};
            // sizeof counts the terminating zero, which the marker's identifier needs, so 12 bytes
            // are copied.
            const char tag[] = "ICC_PROFILE";
            segment.insert(segment.end(), tag, tag + sizeof tag);
            segment.push_back(1);
            segment.push_back(1);
            segment.insert(segment.end(), icc.begin(), icc.end());
            // The segment length in a JPEG includes its own two bytes but not the two marker
            // bytes. With 2 length bytes, 12 of identifier and 2 of sequence, it is the profile's
            // size plus 16: a profile of 536 bytes gives 552, stored high byte first as 02 28. The
            // field ends at 65535, so the profile may have at most 65519 bytes to fit this single
            // segment.
            const std::size_t length = segment.size() - 2;
            segment[2] = static_cast<std::uint8_t>(length >> 8);
            segment[3] = static_cast<std::uint8_t>(length & 0xFF);
            bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
        }
        // Odd-numbered photos arrive here unchanged, so both kinds end up in dst under their old
        // names.
        writeFile(dst + name, PhotoBytes(std::move(bytes)));
    }
    return 0;
}

int makeProject(const std::string& out, const std::string& paper, unsigned seed,
                const std::vector<std::string>& photos) {
    // The fallback: a paper name that matches no predefined format leaves this entry in place,
    // without a message.
    PaperFormat format = PaperFormatRegistry::predefined()[4];
    for (const auto& f : PaperFormatRegistry::predefined()) {
        if (f.name == paper)
            format = f;
    }
    CollageModel model(format);
    int n = 0;
    for (const auto& path : photos) {
        auto p = std::make_shared<CollagePhoto>();
        // Ids run p1, p2 and so on in argument order. They must stay usable as file names, since
        // plan() builds the photo's path from them.
        p->id = "p" + std::to_string(++n);
        p->bytes = readFile(path);
        p->extension = "jpg";
        // Asks the reader for the size without decoding the pixels. It is the size as stored,
        // before any orientation from the metadata.
        QImageReader reader(QString::fromStdString(path));
        p->pixelWidth = reader.size().width();
        p->pixelHeight = reader.size().height();
        model.addPhotos({p});
    }
    // The generator is seeded from the command line, so that the seed takes part in choosing the
    // layout and a page can be made again.
    LayoutGenerator::Random random(seed);
    model.replaceLayout(LayoutGenerator::generate(model.photos(), random));
    writeFile(out, ProjectFileService().serialize(model));
    return 0;
}

// The model is built from data.format before data is moved into applyProjectData; the order
// matters, as the moved-from data must not be read afterwards.
std::unique_ptr<CollageModel> load(const std::string& path) {
    ProjectData data = ProjectFileService().deserialize(readFile(path));
    auto model = std::make_unique<CollageModel>(data.format);
    model->applyProjectData(std::move(data));
    return model;
}

// The mask drops alpha, so the text has exactly six digits and fits the buffer with its end:
// FF1A2B3C becomes 1A2B3C.
std::string hex(Argb c) {
    char s[8];
    std::snprintf(s, sizeof s, "%06X", c & 0xFFFFFF);
    return s;
}

// One line per element, in page pixels rounded to whole pixels, for tools without sub-pixel
// placement: "page W H COLOUR", "photo FILE X Y W H CROPX CROPY CROPW CROPH" (crop in full-size
// pixels of the upright photo). Gaps of the default class are the page colour showing through.
int plan(const std::string& project, double dpi, const std::string& photoDir) {
    auto model = load(project);
    const ExportSnapshot snapshot = ExportSnapshot::of(*model);
    const auto [w, h] = RasterExporter::pageSize(snapshot.widthMm, snapshot.heightMm, dpi);
    std::cout << "page " << w << " " << h << " " << hex(snapshot.borderClasses.defaultClass().color)
              << "\n";
    // dpi / 25.4 is the scale in page pixels per millimetre, about 11.81 at 300 DPI.
    PagePainter painter(snapshot, dpi / 25.4, w, h, {}, true);
    for (const auto& placed : painter.placeTiles()) {
        const auto& p = placed.tile->photo;
        if (!p)
            continue;
        const std::string file = photoDir + "/" + p->id + ".jpg";
        // A file already there is kept as it is. The directory must therefore belong to this
        // project, since another project's p1.jpg would be taken for this one's.
        if (!QFile::exists(QString::fromStdString(file)))
            writeFile(file, p->bytes);
        QImageReader reader(QString::fromStdString(file));
        reader.setAutoTransform(true);
        // size() ignores the orientation even with auto-transform on, so width and height are
        // swapped here for quarter turns. The tested bit is also part of the 270 degree and the
        // mirrored quarter-turn values: a stored 6000 x 4000 photo turned either way counts as
        // 4000 x 6000.
        QSize size = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        const RectF r = placed.rect;
        // The edges are rounded, not the width, so tiles that share an edge also share its pixel.
        // A tile from 10.4 to 20.6 runs from 10 to 21 and is 11 wide, although its width of 10.2
        // would round to 10.
        const int x0 = static_cast<int>(std::lround(r.left)),
                  y0 = static_cast<int>(std::lround(r.top));
        const int x1 = static_cast<int>(std::lround(r.right)),
                  y1 = static_cast<int>(std::lround(r.bottom));
        // The crop is worked out for the rounded tile, so that its proportions fit the whole-pixel
        // box the other tools fill.
        const RectF src = CropGeometry::visibleRect(size.width(), size.height(), x1 - x0, y1 - y0,
                                                    snapshot.framingOf(*p));
        std::cout << "photo " << file << " " << x0 << " " << y0 << " " << (x1 - x0) << " "
                  << (y1 - y0) << " " << std::lround(src.left) << " " << std::lround(src.top) << " "
                  << std::lround(src.width()) << " " << std::lround(src.height()) << "\n";
    }
    return 0;
}

// The product sinc(x) · sinc(x / 3), written as one fraction. At x = 1.5 it is 3 · (-1) · 1 /
// 22.2, about -0.135; such negative lobes are why results can overshoot and need a clamp later.
double lanczos3(double x) {
    x = std::abs(x);
    // The limit at zero, where the fraction would be 0 / 0.
    if (x < 1e-9)
        return 1;
    if (x >= 3)
        return 0;
    const double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Weights for output samples at page positions start + i + 0.5 from source positions.
struct Taps {
    // Index of the source pixel that w[0] belongs to; w[k] belongs to first + k, and the weights
    // add up to 1.
    int first;
    std::vector<double> w;
};

// scale is output pixels per source pixel. When reducing, the kernel is stretched to average over
// what an output pixel covers: at scale 0.25 it reaches 12 source pixels to either side, while
// enlarging keeps the plain 3.
std::vector<Taps> taps(int outCount, double outStart, double srcOffset, double scale, int srcSize) {
    // page x -> source u: u = srcOffset + (x - outStart) / scale
    const double support = 3 / std::min(scale, 1.0);
    std::vector<Taps> out(outCount);
    for (int i = 0; i < outCount; ++i) {
        // Source pixel k spans k to k + 1 with its centre at k + 0.5. With offset 0 and scale
        // 0.25, output 0 covers source 0 to 4 and is centred at 2; its taps would run from -10 to
        // 14 and are cut to 0 to 14.
        const double centre = srcOffset + (i + 0.5) / scale;  // in source pixel units
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(srcSize - 1, static_cast<int>(std::ceil(centre + support)));
        out[i].first = lo;
        double sum = 0;
        for (int k = lo; k <= hi; ++k) {
            const double wk = lanczos3((k + 0.5 - centre) * std::min(scale, 1.0));
            out[i].w.push_back(wk);
            sum += wk;
        }
        // Dividing by the sum keeps flat areas at their brightness, also at the photo's border,
        // where part of the kernel has been cut off.
        for (double& v : out[i].w)
            v /= sum;
    }
    (void)outStart;
    return out;
}

// Prints the PSNR in decibels between the exported PNG and the reference, over the inner pixels of
// the tiles that hold a photo. The gaps and frame do not count.
int quality(const std::string& project, double dpi, const std::string& pngPath) {
    auto model = load(project);
    const ExportSnapshot snapshot = ExportSnapshot::of(*model);
    const auto [w, h] = RasterExporter::pageSize(snapshot.widthMm, snapshot.heightMm, dpi);
    QImage ours(QString::fromStdString(pngPath));
    ours = ours.convertToFormat(QImage::Format_RGB32);
    // An image that failed to load has size 0 x 0 and ends here too.
    if (ours.size() != QSize(w, h)) {
        std::cerr << "page size differs\n";
        return 1;
    }
    PagePainter painter(snapshot, dpi / 25.4, w, h, {}, true);
    double sum = 0;
    long n = 0;
    for (const auto& placed : painter.placeTiles()) {
        const auto& p = placed.tile->photo;
        if (!p)
            continue;
        QByteArray raw(reinterpret_cast<const char*>(p->bytes.data()),
                       static_cast<qsizetype>(p->bytes.size()));
        QBuffer buffer(&raw);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // The limit is in megabytes; a 24-MP photo takes about 96 MB at four bytes per pixel.
        reader.setAllocationLimit(2048);
        QImage full = reader.read().convertToFormat(QImage::Format_RGB32);
        // A photo with a profile is measured against its colours in sRGB, as the export makes
        // them (LittleCMS's conversion of the full-size pixels).
        if (const ColorProfilePtr profile = PhotoDecoder::probe(*p).profile) {
            const auto transform =
                ColorTransform::get(profile, PixelLayout::bgra, ColorProfile::srgb(),
                                    PixelLayout::bgra, RenderingIntent::relativeColorimetric);
            // Converts row by row in place. Without a transform the pixels stay as decoded.
            for (int y = 0; transform && y < full.height(); ++y)
                transform->apply(full.scanLine(y), full.scanLine(y), full.width());
        }
        const RectF r = placed.rect;
        // Unlike plan(), this uses the exact tile, not one rounded to whole pixels, so the
        // reference keeps the sub-pixel placement that the page is measured on.
        const RectF src = CropGeometry::visibleRect(full.width(), full.height(), r.width(),
                                                    r.height(), snapshot.framingOf(*p));
        // Page pixels per source pixel, taken from the widths and used for both axes; that relies
        // on the crop having the tile's proportions.
        const double s = r.width() / src.width();
        // Whole pixels fully inside the tile, one more pixel in from each edge.
        const int x0 = static_cast<int>(std::ceil(r.left)) + 1,
                  x1 = static_cast<int>(std::floor(r.right)) - 1;
        const int y0 = static_cast<int>(std::ceil(r.top)) + 1,
                  y1 = static_cast<int>(std::floor(r.bottom)) - 1;
        // Tiles too small to have inner pixels are left out. A tile from 10.2 to 40.7 gives x0 =
        // 12 and x1 = 39, so columns 12 to 38 are compared.
        if (x1 <= x0 || y1 <= y0)
            continue;
        // The filter starts at x0, not at the tile's edge, so the distance between them is turned
        // into source pixels: with the edge at 10.2, x0 = 12 and s = 0.25, sampling begins 7.2
        // source pixels into the crop.
        const auto tx = taps(x1 - x0, 0, src.left + (x0 - r.left) / s, s, full.width());
        const auto ty = taps(y1 - y0, 0, src.top + (y0 - r.top) / s, s, full.height());
        // Tap ranges move forward with the output position, so the first and last entry bound the
        // source rows; rowHi is one past the last.
        const int rowLo = ty.front().first;
        const int rowHi = ty.back().first + static_cast<int>(ty.back().w.size());
        // Horizontal pass over the rows the vertical pass needs.
        std::vector<float> mid(static_cast<std::size_t>(rowHi - rowLo) * (x1 - x0) * 3);
        for (int row = rowLo; row < rowHi; ++row) {
            const auto* line = reinterpret_cast<const QRgb*>(full.constScanLine(row));
            for (int i = 0; i < x1 - x0; ++i) {
                double acc[3] = {0, 0, 0};
                for (std::size_t k = 0; k < tx[i].w.size(); ++k) {
                    const QRgb c = line[tx[i].first + static_cast<int>(k)];
                    acc[0] += tx[i].w[k] * qRed(c);
                    acc[1] += tx[i].w[k] * qGreen(c);
                    acc[2] += tx[i].w[k] * qBlue(c);
                }
                // mid holds rows from rowLo on, three floats per pixel. Keeping fractions and
                // negative values here avoids rounding twice.
                float* m = &mid[(static_cast<std::size_t>(row - rowLo) * (x1 - x0) + i) * 3];
                m[0] = acc[0], m[1] = acc[1], m[2] = acc[2];
            }
        }
        for (int j = 0; j < y1 - y0; ++j) {
            for (int i = 0; i < x1 - x0; ++i) {
                double acc[3] = {0, 0, 0};
                for (std::size_t k = 0; k < ty[j].w.size(); ++k) {
                    // The tap's source row less rowLo is its row in mid.
                    const float* m =
                        &mid[(static_cast<std::size_t>(ty[j].first + k - rowLo) * (x1 - x0) + i) *
                             3];
                    for (int c = 0; c < 3; ++c)
                        acc[c] += ty[j].w[k] * m[c];
                }
                const QRgb o = ours.pixel(x0 + i, y0 + j);
                // The reference is rounded and clamped to bytes like a finished image, so an
                // overshoot beyond 0 or 255 does not count as an error.
                const int ref[3] = {std::clamp(static_cast<int>(std::lround(acc[0])), 0, 255),
                                    std::clamp(static_cast<int>(std::lround(acc[1])), 0, 255),
                                    std::clamp(static_cast<int>(std::lround(acc[2])), 0, 255)};
                const int d[3] = {qRed(o) - ref[0], qGreen(o) - ref[1], qBlue(o) - ref[2]};
                for (int v : d)
                    sum += v * v;
                // Counts channel values, three per pixel, to match the squared differences added
                // above.
                n += 3;
            }
        }
    }
    const double mse = n ? sum / n : 0;
    // Zero error would give an infinite ratio, so 99 is printed instead, also when no pixel was
    // compared. A mean squared error of 4 gives about 42.11.
    std::printf("%.2f\n", mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

// Processor time of the whole process, with its threads added together, so it can exceed the wall
// time when an export works in parallel.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The export alone, after the project has been read: "FORMAT WALL CPU BYTES" per format.
int timeExports(const std::string& project, double dpi, const std::string& outDir) {
    auto model = load(project);
    const ExportService service;
    for (auto format : {ExportFormat::png, ExportFormat::jpeg, ExportFormat::pdf}) {
        const std::string path = outDir + "/inproc." + ExportService::extensionFor(format);
        std::ofstream out(path, std::ios::binary);
        std::size_t bytes = 0;
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        // The sink may be called repeatedly, so bytes adds up the pieces. Writing them to the file
        // is part of the measured time.
        service.exportTo(*model, format, dpi, [&](const std::uint8_t* d, std::size_t n) {
            out.write(reinterpret_cast<const char*>(d), static_cast<std::streamsize>(n));
            bytes += n;
        });
        // Closing before the clock is read puts the stream's last buffered bytes inside the
        // timing.
        out.close();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        std::printf("%s %.3f %.3f %zu\n", ExportService::extensionFor(format), wall,
                    cpuSeconds() - cpu0, bytes);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Drops the program's name, so a[0] is the command. A command with the wrong number of
    // arguments matches none of the branches and falls through to the usage text and exit code 2.
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 2 && a[0] == "photos") {
        // The seed is fixed, so repeated runs work on the same pictures. The default of 12 photos
        // gives nine landscape and three upright ones.
        return makePhotos(a[1], a.size() > 2 ? std::stoi(a[2]) : 12, 20261215,
                          a.size() > 3 && a[3] == "detailed");
    }
    // Five arguments at least, since a project needs one photo or more after the seed.
    if (a.size() >= 5 && a[0] == "project") {
        return makeProject(a[1], a[2], static_cast<unsigned>(std::stoul(a[3])),
                           std::vector<std::string>(a.begin() + 4, a.end()));
    }
    if (a.size() == 4 && a[0] == "plan")
        return plan(a[1], std::stod(a[2]), a[3]);
    if (a.size() == 4 && a[0] == "time")
        return timeExports(a[1], std::stod(a[2]), a[3]);
    if (a.size() == 4 && a[0] == "quality")
        return quality(a[1], std::stod(a[2]), a[3]);
    if (a.size() == 4 && a[0] == "tagp3")
        return tagDisplayP3(a[1], a[2], std::stoi(a[3]));
    std::cerr << "usage: export_bench photos DIR [COUNT [detailed]]\n"
                 "       export_bench project OUT.tilora PAPER SEED PHOTO...\n"
                 "       export_bench plan FILE.tilora DPI PHOTODIR\n"
                 "       export_bench quality FILE.tilora DPI OURS.png\n"
                 "       export_bench time FILE.tilora DPI OUTDIR\n"
                 "       export_bench tagp3 SRCDIR DSTDIR COUNT\n";
    return 2;
}
