/*
 * Lists printers and their papers through CUPS and sends a PDF to one of them as a job. Where a
 * call needs a particular printer, findDest() resolves its name and destInfo() then fetches its
 * capabilities. submit() collects the options, creates the job, starts its document, writes the
 * data in chunks and finishes it, and CUPS needs these steps in that order. CUPS keeps just its
 * latest error, so the text must be fetched before another request replaces it.
 */
#include "print/print_service.h"

#include <cups/cups.h>

#include <cmath>
#include <memory>
#include <string>

namespace tilora {

namespace {

// cupsFreeDests needs the length of the array, so the deleter carries it along.
struct DestsDeleter {
    int count;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};

struct DestDeleter {
    // A single destination is freed as an array of one.
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

struct InfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

// CUPS may have no text to give; the fallback keeps the messages built from this from ending in
// nothing.
std::string lastError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "the print system did not answer";
}

// The named printer, or the default one for an empty name.
DestPtr findDest(const std::string& printer) {
    // A null name asks CUPS for the default printer; the last null means no particular instance.
    DestPtr dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.empty() ? nullptr : printer.c_str(), nullptr));
    if (!dest) {
        if (printer.empty())
            throw PrintError("There is no default printer.");
        throw PrintError("There is no printer named \"" + printer + "\".");
    }
    return dest;
}

InfoPtr destInfo(cups_dest_t* dest) {
    InfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
    if (!info)
        throw PrintError("The printer \"" + std::string(dest->name) +
                         "\" cannot be reached: " + lastError());
    return info;
}

// Owns the option array that CUPS grows. Adding a name that is already there replaces its value,
// so the order of add() calls decides which value wins.
class Options {
  public:
    ~Options() { cupsFreeOptions(count_, options_); }
    void add(const char* name, const std::string& value) {
        // CUPS copies both strings, so temporaries may be passed. The array may move as it grows,
        // which is why its pointer is handed over by address.
        count_ = cupsAddOption(name, value.c_str(), count_, &options_);
    }
    // Exactly this entry of the printer's papers: its size with its margins (media-col), which is
    // how the scheduler tells A4 from A4 borderless. A media name as well would win over it, and
    // the name of a borderless entry is one only libcups knows, so the name is left out.
    void addPaper(const PrinterPaper& paper) {
        // 210 mm becomes "21000". Rounding matters because a product that lands just below a whole
        // number would otherwise lose a hundredth.
        const auto hundredths = [](double mm) { return std::to_string(std::lround(mm * 100)); };
        add("media-col", "{media-size={x-dimension=" + hundredths(paper.widthMm) +
                             " y-dimension=" + hundredths(paper.heightMm) +
                             "} media-bottom-margin=" + hundredths(paper.bottomMm) +
                             " media-left-margin=" + hundredths(paper.leftMm) +
                             " media-right-margin=" + hundredths(paper.rightMm) +
                             " media-top-margin=" + hundredths(paper.topMm) + "}");
    }
    int count() const { return count_; }
    cups_option_t* get() const { return options_; }

  private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

}  // namespace

std::vector<PrinterInfo> PrintService::printers() const {
    cups_dest_t* raw = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &raw);
    // From here the array is freed on every way out; the loop goes on using raw, and the list
    // takes copies of the strings.
    std::unique_ptr<cups_dest_t, DestsDeleter> dests(raw, DestsDeleter{count});
    std::vector<PrinterInfo> list;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = raw[i];
        if (dest.instance)
            continue;  // instances are saved option sets of a printer, not printers
        const char* info = cupsGetOption("printer-info", dest.num_options, dest.options);
        list.push_back(PrinterInfo{dest.name, info ? info : "", dest.is_default != 0});
    }
    return list;
}

PrintReadiness PrintService::readiness() const {
    cups_dest_t* raw = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &raw);
    // Only the count is needed. Freeing makes no request, so the status read below is still that
    // of the listing.
    cupsFreeDests(count, raw);
    if (count > 0)
        return PrintReadiness::ready;
    // An empty list from a server that answered is a print system without printers.
    const ipp_status_t status = cupsLastError();
    // These two statuses are taken as a server that didn't answer; with any other status the list
    // is simply empty.
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL
               ? PrintReadiness::noPrintSystem
               : PrintReadiness::noPrinter;
}

std::optional<std::string> PrintService::defaultPrinter() const {
    DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    // None covers both cases: no default is set, or the print system can't be asked.
    if (!dest)
        return std::nullopt;
    return std::string(dest->name);
}

std::vector<PrinterPaper> PrintService::papers(const std::string& printer) const {
    DestPtr dest = findDest(printer);
    InfoPtr info = destInfo(dest.get());
    std::vector<PrinterPaper> list;
    // The flags, 0 here, must be the same in the call by index below, so that both refer to the
    // same list of papers.
    const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest.get(), info.get(), 0);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest.get(), info.get(), i, 0, &size))
            continue;
        // CUPS gives lengths in hundredths of millimetres.
        list.push_back(PrinterPaper{size.media, size.width / 100.0, size.length / 100.0,
                                    size.left / 100.0, size.right / 100.0, size.top / 100.0,
                                    size.bottom / 100.0});
    }
    return list;
}

int PrintService::submit(const PrintJob& job) const {
    // Checked before the printer is contacted.
    if (job.copies < 1)
        throw PrintError("The number of copies must be at least 1.");
    DestPtr dest = findDest(job.printer);
    InfoPtr info = destInfo(dest.get());

    Options options;
    // The caller's options go in first so that the job's own fields replace them: with "copies"
    // given as 3 here and job.copies at 1, one copy is printed.
    for (const auto& [name, value] : job.options)
        options.add(name.c_str(), value);
    options.add(CUPS_COPIES, std::to_string(job.copies));
    // With neither a paper nor a media name, nothing is added here and the printer's default
    // applies unless the options above chose a paper.
    if (job.paper) {
        options.addPaper(*job.paper);
    } else if (!job.media.empty()) {
        options.add(CUPS_MEDIA, job.media);
    }
    options.add("print-scaling", job.fitToPage ? "fit" : "none");
    if (job.fitToPage)
        options.add("fit-to-page", "true");

    int jobId = 0;
    // Statuses up to IPP_STATUS_OK_CONFLICTING are successes, including those where the printer
    // ignored or substituted an option, so such a job goes on. The id must be positive as well,
    // since the later calls refer to the job by it.
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &jobId, job.title.c_str(),
                          options.count(), options.get()) > IPP_STATUS_OK_CONFLICTING ||
        jobId <= 0) {
        throw PrintError("The printer \"" + std::string(dest->name) +
                         "\" refused the job: " + lastError());
    }
    // Gives up on a job that already exists. The message is built before the cancel, which would
    // overwrite the last error, and the cancel keeps a half-sent job from waiting in the queue. It
    // always throws, so the code after a call to it doesn't run.
    const auto fail = [&](const std::string& what) {
        const std::string message = what + lastError();
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), jobId);
        throw PrintError(message);
    };
    // The final 1 marks this as the job's last document, so the printer doesn't wait for more.
    // HTTP_STATUS_CONTINUE means the server is ready for the data.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), jobId, job.title.c_str(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        fail("The job could not be sent: ");
    }
    // Sends 64 KiB at a time: 150,000 bytes go out as 65,536, 65,536 and 18,928.
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < job.pdf.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, job.pdf.size() - at);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT,
                                 reinterpret_cast<const char*>(job.pdf.data() + at),
                                 n) != HTTP_STATUS_CONTINUE) {
            fail("The job could not be sent: ");
        }
    }
    // The server's answer to the whole document arrives here, so an id is returned only after it
    // was accepted.
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get()) >
        IPP_STATUS_OK_CONFLICTING) {
        throw PrintError("The printer \"" + std::string(dest->name) +
                         "\" refused the job: " + lastError());
    }
    return jobId;
}

}  // namespace tilora
