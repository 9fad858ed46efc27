/*
 * Parses a finished PDF, swaps the device colour spaces of its images for ICC ones, adds an output
 * intent to the catalogue and streams the result to a sink. A first pass collects the images and
 * their soft masks, a second picks a profile per image and applies it only where the channel model
 * agrees. Images and output intent draw their ICC streams from one cache, whose highest ICC
 * version sets the PDF version and so is read last. An exception from the sink reaches the caller
 * unchanged; other standard exceptions arrive as ExportError.
 */
#include "export/pdf_color_tagger.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>

#include "project/export_error.h"

namespace tilora {

namespace {

// The last stage of qpdf's output chain: it has no next pipeline, so finish() has nothing to pass
// on. It keeps only a reference, so the sink must outlive it.
class SinkPipeline : public Pipeline {
  public:
    explicit SinkPipeline(const ByteSink& sink) : Pipeline("export", nullptr), sink_(sink) {}
    void write(unsigned char const* data, size_t len) override {
        if (len)
            sink_(data, len);
    }
    void finish() override {}

  private:
    const ByteSink& sink_;
};

// The name also decides in fits() which images are tagged, not just what /Alternate says. The rgb
// case shares the final return with any value outside the enum.
const char* alternateFor(ColorProfile::Model model) {
    switch (model) {
        case ColorProfile::Model::grey:
            return "/DeviceGray";
        case ColorProfile::Model::cmyk:
            return "/DeviceCMYK";
        case ColorProfile::Model::rgb:
            break;
    }
    return "/DeviceRGB";
}

// Must stay in step with alternateFor: a reader splits the samples by /N, so a CMYK profile needs
// 4 here beside /DeviceCMYK there.
int componentsOf(ColorProfile::Model model) {
    switch (model) {
        case ColorProfile::Model::grey:
            return 1;
        case ColorProfile::Model::cmyk:
            return 4;
        case ColorProfile::Model::rgb:
            break;
    }
    return 3;
}

// One ICC stream per profile, shared by every image that uses it. Profiles are told apart by
// their bytes: two that only share a digest must not share a stream.
class IccStreams {
  public:
    explicit IccStreams(QPDF& pdf) : pdf_(pdf) {}
    QPDFObjectHandle streamOf(const ColorProfile& profile) {
        // The whole ICC byte vector is the key. A hit can skip maxVersion_, since the profile was
        // counted when its stream was made.
        auto it = streams_.find(profile.icc());
        if (it != streams_.end())
            return it->second;
        const auto& icc = profile.icc();
        QPDFObjectHandle stream =
            pdf_.newStream(std::string(reinterpret_cast<const char*>(icc.data()), icc.size()));
        // The handle shares the stream's own dictionary, so the keys set here land in the document
        // without writing it back.
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/N", QPDFObjectHandle::newInteger(componentsOf(profile.model())));
        dict.replaceKey("/Alternate", QPDFObjectHandle::newName(alternateFor(profile.model())));
        maxVersion_ = std::max(maxVersion_, profile.majorVersion());
        return streams_.emplace(icc, stream).first->second;
    }
    // The array is new for every call; only the stream inside it is shared.
    QPDFObjectHandle colorSpaceOf(const ColorProfile& profile) {
        return QPDFObjectHandle::newArray(
            {QPDFObjectHandle::newName("/ICCBased"), streamOf(profile)});
    }
    int maxVersion() const { return maxVersion_; }

  private:
    QPDF& pdf_;
    std::map<std::vector<std::uint8_t>, QPDFObjectHandle> streams_;
    int maxVersion_ = 2;
};

bool isName(QPDFObjectHandle h, const char* name) {
    return h.isName() && h.getName() == name;
}

// The device space cairo declared for an image, or empty when it is anything else already.
std::string deviceSpaceOf(QPDFObjectHandle dict) {
    // A missing key yields a null object, which is no name, so an image without a colour space
    // also ends up as empty.
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isName() && (cs.getName() == "/DeviceRGB" || cs.getName() == "/DeviceGray" ||
                        cs.getName() == "/DeviceCMYK"))
        return cs.getName();
    return {};
}

// Guards the channel count: a one-channel grey profile on a /DeviceRGB image would make readers
// split its three-channel samples wrongly.
bool fits(const std::string& device, const ColorProfile& profile) {
    return device == alternateFor(profile.model());
}

}  // namespace

void PdfColorTagger::write(std::span<const std::uint8_t> bytes,
                           const std::vector<PassedJpeg>& jpegs, const ColorProfilePtr& decoded,
                           const ColorProfilePtr& outputIntent, const ByteSink& sink) {
    const ColorProfilePtr intent = outputIntent ? outputIntent : ColorProfile::srgb();
    if (!intent)
        throw ExportError("PDF-Erzeugung fehlgeschlagen: kein sRGB-Profil.");
    std::exception_ptr sinkError;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, and fetches stream data late, so bytes
        // must stay valid until the writer is done. The file name only appears in messages.
        pdf.processMemoryFile("export.pdf", reinterpret_cast<const char*>(bytes.data()),
                              bytes.size());
        IccStreams icc(pdf);

        // Two passes, because an image can come before or after its mask in the object list: all
        // masks must be known before the first image is changed.
        std::vector<QPDFObjectHandle> images;
        std::set<QPDFObjGen> masks;
        for (QPDFObjectHandle& object : pdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            if (!isName(dict.getKey("/Subtype"), "/Image"))
                continue;
            images.push_back(object);
            QPDFObjectHandle mask = dict.getKey("/SMask");
            if (mask.isIndirect())
                masks.insert(mask.getObjGen());
        }
        for (QPDFObjectHandle& image : images) {
            // Alpha masks are coverage, not colour.
            if (masks.count(image.getObjGen()))
                continue;
            QPDFObjectHandle dict = image.getDict();
            const std::string device = deviceSpaceOf(dict);
            if (device.empty())
                continue;
            ColorProfilePtr profile;
            if (isName(dict.getKey("/Filter"), "/DCTDecode")) {
                // A JPEG cairo passed through: which photo's bytes these are tells their profile.
                QPDFObjectHandle length = dict.getKey("/Length");
                // -1 equals no JPEG's size, so an image without a usable length matches nothing
                // and keeps its device space.
                const long long size = length.isInteger() ? length.getIntValue() : -1;
                std::shared_ptr<Buffer> raw;
                for (const PassedJpeg& jpeg : jpegs) {
                    if (static_cast<long long>(jpeg.bytes.size()) != size)
                        continue;
                    // Fetched at most once per image, and only when some candidate has the same
                    // length; the byte comparison then settles it.
                    if (!raw)
                        raw = image.getRawStreamData();
                    if (raw->getSize() == jpeg.bytes.size() &&
                        std::memcmp(raw->getBuffer(), jpeg.bytes.data(), raw->getSize()) == 0) {
                        profile = jpeg.profile;
                        break;
                    }
                }
            } else if (decoded && device == "/DeviceGray") {
                // cairo stores a picture whose pixels are all neutral as one grey channel, with
                // the numbers it was converted into: a black-and-white photo in Adobe RGB keeps
                // its tones only if the grey is declared with Adobe RGB's curve.
                profile =
                    decoded->model() == ColorProfile::Model::rgb ? decoded->neutralGrey() : decoded;
            } else {
                profile = decoded;
            }
            // A JPEG without a match has no profile and stays in its device space, as does an
            // image of another model: a CMYK profile in decoded leaves a /DeviceGray image alone.
            if (!profile || !fits(device, *profile))
                continue;
            dict.replaceKey("/ColorSpace", icc.colorSpaceOf(*profile));
        }

        QPDFObjectHandle outputIntentDict = QPDFObjectHandle::newDictionary();
        outputIntentDict.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
        outputIntentDict.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
        const std::string name = intent->description().empty() ? std::string("sRGB IEC61966-2.1")
                                                               : intent->description();
        outputIntentDict.replaceKey("/OutputConditionIdentifier",
                                    QPDFObjectHandle::newString(name));
        outputIntentDict.replaceKey("/Info", QPDFObjectHandle::newString(name));
        // Reuses the stream if an image already carries this profile, and otherwise counts its
        // version towards maxVersion().
        outputIntentDict.replaceKey("/DestOutputProfile", icc.streamOf(*intent));
        pdf.getRoot().replaceKey("/OutputIntents", QPDFObjectHandle::newArray(
                                                       {pdf.makeIndirectObject(outputIntentDict)}));

        // Notes the sink's exception before it passes through qpdf, so the handler at the end can
        // tell a failing sink from a failing PDF.
        ByteSink guarded = [&sink, &sinkError](const std::uint8_t* data, std::size_t size) {
            try {
                sink(data, size);
            } catch (...) {
                sinkError = std::current_exception();
                throw;
            }
        };
        // The writer does not own its pipeline, so guarded and out are declared before it and
        // outlive it.
        SinkPipeline out(guarded);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        // Streams as cairo wrote them: the photos' JPEG bytes stay byte for byte.
        writer.setDecodeLevel(qpdf_dl_none);
        // Affects streams that have no filter yet, such as the ICC profiles added above.
        writer.setCompressStreams(true);
        // PDF takes ICC version 4 profiles from 1.6 on.
        if (icc.maxVersion() >= 4)
            writer.setMinimumPDFVersion("1.6");
        writer.write();
    } catch (...) {
        // Comes first so the caller gets the sink's own exception type instead of a wrapped
        // message.
        if (sinkError)
            std::rethrow_exception(sinkError);
        // Rethrows to sort by type: an ExportError keeps its text without a second prefix, and
        // anything not derived from std::exception passes through as it is.
        try {
            throw;
        } catch (const ExportError&) {
            throw;
        } catch (const std::exception& e) {
            throw ExportError(std::string("PDF-Erzeugung fehlgeschlagen: ") + e.what());
        }
    }
}

}  // namespace tilora
