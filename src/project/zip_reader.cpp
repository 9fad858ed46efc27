/*
 * Parses a ZIP archive's central directory once, in the constructor, and afterwards serves entries
 * from that list. _bytes() hides whether the archive lies in memory or in a file, and fits()
 * guards offsets taken from the archive before they are followed. read(), stream() and
 * copyStored() first pass _checkReadable() and then locate the data with dataOffset(). A full CRC
 * check sets the entry's flag in verified_, an array shared with the streams, and trusted() reads
 * it later.
 */
#include "project/zip_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "project/memory_budget.h"
#include "project/read_only_file.h"
#include "project/zip_entry_check.h"
#include "project/zip_entry_stream.h"
#include "project/zip_error.h"
#include "project/zip_format.h"

namespace tilora {

namespace {

using namespace zip;

// Lengths of the fixed parts of the records; names, extra fields and comments follow them and are
// added where they are parsed.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

constexpr std::uint16_t kFlagEncrypted = 0x0001;

// DEFLATE cannot expand data by more than about 1032:1.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// ZIP numbers are little-endian and may start at odd addresses, so they are put together byte by
// byte: 34 12 in hex gives 0x1234 on any host.
std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as a signed
// int, would not fit.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// Whether [offset, offset + length) lies inside a buffer of the given size, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Comparing with the remaining room avoids a sum that could wrap. With size 100 and offset 90,
    // a length of 20 exceeds the 10 left and fails, while an offset equal to the size still admits
    // length 0.
    return offset <= size && length <= size - offset;
}

}  // namespace

ZipReader::ZipReader(const std::uint8_t* data, std::size_t size, MemoryProbe availableMemory)
    : data_(data),
      size_(size),
      availableMemory_(availableMemory ? availableMemory : &MemoryBudget::available) {
    _readCentralDirectory();
}

// file_ is declared ahead of size_ in the class, so it is already set when its size is asked for.
// Reordering those members would break this.
ZipReader::ZipReader(std::shared_ptr<const ReadOnlyFile> file, MemoryProbe availableMemory)
    : file_(std::move(file)),
      size_(file_->size()),
      availableMemory_(availableMemory ? availableMemory : &MemoryBudget::available) {
    _readCentralDirectory();
}

ZipReader::~ZipReader() = default;

// Does not check the range itself, so callers must have done so. For a file the result points into
// scratch and holds only until scratch is resized or destroyed.
const std::uint8_t* ZipReader::_bytes(std::uint64_t offset, std::size_t length,
                                      std::vector<std::uint8_t>& scratch) const {
    if (!file_)
        return data_ + offset;
    scratch.resize(length);
    file_->readAt(offset, scratch.data(), length);
    return scratch.data();
}

void ZipReader::_readCentralDirectory() {
    if (size_ < kEndSize)
        ZipError::damaged("zu kurz für ein ZIP-Archiv");

    // The end record sits at the very end, followed only by an archive comment of at most 64 KiB.
    const std::uint64_t lowest = size_ - kEndSize > kMax16 ? size_ - kEndSize - kMax16 : 0;
    // For an archive of 100000 bytes lowest is 34443, so the tail covers 65557 bytes: the 22 of
    // the end record plus the longest possible comment.
    std::vector<std::uint8_t> tailScratch;
    const std::uint8_t* tail =
        _bytes(lowest, static_cast<std::size_t>(size_ - lowest), tailScratch);
    std::uint64_t endPos = std::numeric_limits<std::uint64_t>::max();
    // Searches backwards from the last place an end record can start. The test comes before the
    // decrement, so lowest itself is visited and pos does not wrap below 0: an archive of exactly
    // 22 bytes starts at 1 and looks at position 0 once.
    for (std::uint64_t pos = size_ - kEndSize + 1; pos-- > lowest;) {
        const std::uint8_t* at = tail + (pos - lowest);
        // The signature can also occur by chance inside a comment, so the comment length found
        // with it must fit into the archive too.
        if (get32(at) == kEndSignature && pos + kEndSize + get16(at + 20) <= size_) {
            endPos = pos;
            break;
        }
    }
    if (endPos == std::numeric_limits<std::uint64_t>::max()) {
        throw ZipError("Keine ZIP-Datei: das Inhaltsverzeichnis fehlt.");
    }

    const std::uint8_t* end = tail + (endPos - lowest);
    std::uint64_t count = get16(end + 10);
    std::uint64_t cdSize = get32(end + 12);
    std::uint64_t cdOffset = get32(end + 16);

    // The ZIP64 locator, if there is one, ends directly where the end record begins. Its record
    // then replaces all three values, whether or not they hold the marker.
    if (endPos >= kZip64LocatorSize) {
        std::vector<std::uint8_t> scratch;
        const std::uint8_t* locator =
            _bytes(endPos - kZip64LocatorSize, kZip64LocatorSize, scratch);
        if (get32(locator) == kZip64LocatorSignature) {
            const std::uint64_t recordOffset = get64(locator + 8);
            if (!fits(recordOffset, kZip64EndSize, size_))
                ZipError::damaged("ZIP64-Endeintrag fehlt");
            // This may overwrite scratch and with it the locator, which is why recordOffset was
            // copied out first.
            const std::uint8_t* record = _bytes(recordOffset, kZip64EndSize, scratch);
            if (get32(record) != kZip64EndSignature)
                ZipError::damaged("ZIP64-Endeintrag fehlt");
            count = get64(record + 32);
            cdSize = get64(record + 40);
            cdOffset = get64(record + 48);
        }
    }

    if (!fits(cdOffset, cdSize, size_))
        ZipError::damaged("Inhaltsverzeichnis liegt außerhalb der Datei");
    // Each directory record takes at least 46 bytes, which bounds what a lying count can cost.
    if (count > cdSize / kCentralHeaderSize)
        ZipError::damaged("Eintragszahl passt nicht zum Verzeichnis");
    // Read from a file, the directory is held in memory while it is parsed.
    if (file_)
        _ensureMemory("das Inhaltsverzeichnis", cdSize);

    std::vector<std::uint8_t> cdScratch;
    // p points into cdScratch when the archive is a file, so cdScratch must live until the loop is
    // done.
    const std::uint8_t* p = _bytes(cdOffset, static_cast<std::size_t>(cdSize), cdScratch);
    // count was limited above by the directory's size, so this cannot reserve beyond it: a
    // directory of 460 bytes allows at most 10 entries.
    entries_.reserve(static_cast<std::size_t>(count));
    const std::uint8_t* const cdEnd = p + cdSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(cdEnd - p) < kCentralHeaderSize ||
            get32(p) != kCentralHeaderSignature) {
            ZipError::damaged("Verzeichniseintrag " + std::to_string(i + 1) + " ist ungültig");
        }
        Entry e;
        e.flags = get16(p + 8);
        e.method = get16(p + 10);
        e.crc = get32(p + 16);
        e.compressedSize = get32(p + 20);
        e.uncompressedSize = get32(p + 24);
        const std::size_t nameLength = get16(p + 28);
        const std::size_t extraLength = get16(p + 30);
        const std::size_t commentLength = get16(p + 32);
        e.localHeaderOffset = get32(p + 42);
        const std::size_t recordLength =
            kCentralHeaderSize + nameLength + extraLength + commentLength;
        // The first test covered only the 46 fixed bytes. The name, extra field and comment
        // lengths come from the record itself, so the whole record is measured before any of them
        // is read.
        if (static_cast<std::size_t>(cdEnd - p) < recordLength) {
            ZipError::damaged("Verzeichniseintrag " + std::to_string(i + 1) + " ist abgeschnitten");
        }
        e.name.assign(reinterpret_cast<const char*>(p + kCentralHeaderSize), nameLength);

        // ZIP64 extra field: 64-bit values for exactly those fields that hold the marker, in
        // this order.
        const std::uint8_t* x = p + kCentralHeaderSize + nameLength;
        const std::uint8_t* const xEnd = x + extraLength;
        while (xEnd - x >= 4) {
            const std::uint16_t id = get16(x);
            const std::size_t length = get16(x + 2);
            x += 4;
            // A field that claims more than is left ends the scan without an error; the entry
            // keeps its 32-bit values.
            if (static_cast<std::size_t>(xEnd - x) < length)
                break;
            if (id == 0x0001) {
                const std::uint8_t* v = x;
                const std::uint8_t* const vEnd = x + length;
                auto take = [&](std::uint64_t& field) {
                    if (vEnd - v < 8)
                        ZipError::damaged("ZIP64-Angaben sind unvollständig");
                    field = get64(v);
                    v += 8;
                };
                // Values are present only for marked fields, so positions shift. If only
                // localHeaderOffset is marked, the first 8 bytes belong to it, and if no field is
                // marked, nothing is taken.
                if (e.uncompressedSize == kMax32)
                    take(e.uncompressedSize);
                if (e.compressedSize == kMax32)
                    take(e.compressedSize);
                if (e.localHeaderOffset == kMax32)
                    take(e.localHeaderOffset);
                break;
            }
            x += length;
        }
        e.index = entries_.size();
        entries_.push_back(std::move(e));
        p += recordLength;
    }
    // emplace leaves an existing key alone, so among duplicate names the first entry is the one
    // find() returns. The others stay reachable through entries().
    for (std::size_t i = 0; i < entries_.size(); ++i)
        byName_.emplace(entries_[i].name, i);
    // The trailing parentheses start all flags at false. entries_ must be complete here, as the
    // array has one flag per entry and is not resized later.
    verified_ = std::shared_ptr<std::atomic<bool>[]>(new std::atomic<bool>[entries_.size()]());
}

std::shared_ptr<std::atomic<bool>> ZipReader::_verifiedFlag(const Entry& entry) const {
    // An entry described by another reader is never taken for one of ours.
    if (entry.index >= entries_.size() ||
        entries_[entry.index].localHeaderOffset != entry.localHeaderOffset ||
        entries_[entry.index].name != entry.name) {
        return nullptr;
    }
    // Points at a single flag but shares ownership of the whole array, so a stream can still set
    // its flag after the reader is gone.
    return std::shared_ptr<std::atomic<bool>>(verified_, &verified_[entry.index]);
}

bool ZipReader::trusted(const Entry& entry) const {
    const std::shared_ptr<std::atomic<bool>> flag = _verifiedFlag(entry);
    if (!flag || !flag->load())
        return false;
    // The flag speaks for the bytes as they were when checked. A file changed since opening voids
    // it, while an archive in memory has no such test.
    return !file_ || !file_->changedSinceOpen();
}

void ZipReader::trustAll() const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        verified_[i].store(true);
}

const ZipReader::Entry* ZipReader::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::uint64_t ZipReader::dataOffset(const Entry& entry) const {
    if (!fits(entry.localHeaderOffset, kLocalHeaderSize, size_))
        ZipError::damaged("Kopf des Eintrags \"" + entry.name + "\" fehlt");
    std::vector<std::uint8_t> scratch;
    const std::uint8_t* local = _bytes(entry.localHeaderOffset, kLocalHeaderSize, scratch);
    if (get32(local) != kLocalHeaderSignature)
        ZipError::damaged("Kopf des Eintrags \"" + entry.name + "\" fehlt");
    // The local header's own name and extra lengths count here; they may differ from the
    // directory's (streamed archives put ZIP64 fields only into the local header).
    const std::uint64_t offset =
        entry.localHeaderOffset + kLocalHeaderSize + get16(local + 26) + get16(local + 28);
    // A header at 100 with a name of 8 and an extra field of 20 bytes puts the data at 100 + 30 +
    // 8 + 20 = 158. Callers rely on this test when they read compressedSize bytes from there.
    if (!fits(offset, entry.compressedSize, size_)) {
        ZipError::damaged("Daten des Eintrags \"" + entry.name + "\" liegen außerhalb der Datei");
    }
    return offset;
}

// Refuses what the later steps cannot handle: encryption, methods other than stored and deflate,
// and sizes over the caller's cap. The last test lets read() cast the size to size_t without
// losing bits.
void ZipReader::_checkReadable(const Entry& entry, std::uint64_t maxSize) const {
    if (entry.flags & kFlagEncrypted) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist verschlüsselt.");
    }
    if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
        throw ZipError("Eintrag \"" + entry.name +
                       "\" nutzt eine nicht unterstützte Kompression (" +
                       std::to_string(entry.method) + ").");
    }
    if (entry.uncompressedSize > maxSize) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist zu groß.");
    }
    if (entry.uncompressedSize > std::numeric_limits<std::size_t>::max()) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist zu groß für diesen Rechner.");
    }
}

std::vector<std::uint8_t> ZipReader::read(const Entry& entry, std::uint64_t maxSize) const {
    _checkReadable(entry, maxSize);
    ZipEntryStream stream(data_, file_, entry, dataOffset(entry), _verifiedFlag(entry));
    // Stored entries need no such bound: the stream's constructor has required equal sizes, and
    // dataOffset() has shown that the data lies inside the archive.
    if (entry.method != kMethodStored) {
        // Trust the claimed size only as far as the compressed data could possibly reach, so a
        // tiny entry that lies about its size cannot make us reserve a gigabyte up front.
        const std::uint64_t reachable =
            entry.compressedSize >
                    (std::numeric_limits<std::uint64_t>::max() - 64) / kMaxDeflateRatio
                ? std::numeric_limits<std::uint64_t>::max()
                : entry.compressedSize * kMaxDeflateRatio + 64;
        // 100 compressed bytes reach at most 100 * 1032 + 64 = 103264, so a claim of 200000 is
        // refused before any memory is reserved.
        if (entry.uncompressedSize > reachable) {
            ZipError::damaged("Größe des Eintrags \"" + entry.name + "\" ist unmöglich");
        }
    }
    if (entry.uncompressedSize > 0)
        _ensureMemory("den Eintrag \"" + entry.name + "\"", entry.uncompressedSize);

    const auto expected = static_cast<std::size_t>(entry.uncompressedSize);
    std::vector<std::uint8_t> out(expected);
    std::size_t produced = 0;
    while (produced < expected) {
        const std::size_t n = stream.read(out.data() + produced, expected - produced);
        if (n == 0)
            break;
        produced += n;
    }
    // The stream checks the end and the CRC as its last byte passes; an empty entry is checked
    // here.
    std::uint8_t spare = 0;
    stream.read(&spare, 1);
    return out;
}

// No memory check here, since the content goes into buffers the caller provides and is not held
// whole.
std::unique_ptr<ZipEntryStream> ZipReader::stream(const Entry& entry) const {
    _checkReadable(entry, kNoLimit);
    return std::make_unique<ZipEntryStream>(data_, file_, entry, dataOffset(entry),
                                            _verifiedFlag(entry));
}

void ZipReader::copyStored(const Entry& entry,
                           const std::function<void(const std::uint8_t*, std::size_t)>& out,
                           bool checkContent) const {
    _checkReadable(entry, kNoLimit);
    const std::uint64_t start = dataOffset(entry);
    std::unique_ptr<ZipEntryCheck> check;
    if (checkContent) {
        // Caught here, before out has received anything; feed() or finish() would notice it only
        // during or after the copy.
        if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize)
            ZipError::sizesDisagree(entry.name);
        check = std::make_unique<ZipEntryCheck>(entry);
    }
    // The check comes first, so the piece in which it fails does not reach out, though earlier
    // pieces already have.
    auto pass = [&](const std::uint8_t* data, std::size_t n) {
        if (check)
            check->feed(data, n);
        out(data, n);
    };
    constexpr std::uint64_t kMemorySlice = std::uint64_t{1} << 30;
    constexpr std::size_t kFileSlice = std::size_t{1} << 20;
    std::vector<std::uint8_t> buffer(file_ ? kFileSlice : 0);
    for (std::uint64_t done = 0; done < entry.compressedSize;) {
        const std::uint64_t left = entry.compressedSize - done;
        if (file_) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFileSlice));
            file_->readAt(start + done, buffer.data(), n);
            pass(buffer.data(), n);
            done += n;
        } else {
            const auto n = static_cast<std::size_t>(std::min(left, kMemorySlice));
            pass(data_ + start + done, n);
            done += n;
        }
    }
    // Runs even when the entry has no data and the loop passed nothing. The flag is set only after
    // finish() returns, so a failed check leaves it as it was; entries of another reader have no
    // flag to set.
    if (check) {
        check->finish();
        if (const std::shared_ptr<std::atomic<bool>> flag = _verifiedFlag(entry))
            flag->store(true);
    }
}

void ZipReader::_ensureMemory(const std::string& what, std::uint64_t bytes) const {
    // A tenth stays for everything else the process and the system still need. Asked per entry,
    // so what earlier reads took already counts.
    const std::uint64_t free = availableMemory_();
    // With 1000 MiB free, up to 900 MiB are granted. Taking the tenth off free, instead of adding
    // a reserve to bytes, keeps a huge claimed size from wrapping around.
    if (bytes > free - free / 10) {
        throw ZipError("Nicht genug Arbeitsspeicher für " + what + " (" +
                       MemoryBudget::inMiB(bytes) + " benötigt, " + MemoryBudget::inMiB(free) +
                       " frei).");
    }
}

}  // namespace tilora
