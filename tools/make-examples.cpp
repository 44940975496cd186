// Writes the examples/ folder: a dozen small containers a new user can search right away, with
// PDF and PNG content made here, tags, dates, nested tables, an array of tables, a subfolder, a
// container of a newer format version, a damaged archive, and a few values whose kinds differ
// from the same key elsewhere so that the scan has something to notice.
//
//     make-examples [--] DIR
#include "qbox_testing/zip_builder.hpp"

#include "name_argument.hpp"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace qbox_testing;

// A one-page PDF whose page shows `title`; the cross-reference offsets are computed, so
// readers accept it without repair.
std::string make_pdf(const std::string& title) {
    // The title goes unescaped into a PDF string in parentheses, so it must hold no backslash and
    // no unpaired parenthesis.
    const std::string stream = "BT /F1 24 Tf 72 720 Td (" + title + ") Tj ET";
    // The position in this list gives the object number, the first being 1. References such as "4
    // 0 R" count on that order, so moving an entry means renumbering them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number; the first is
        // 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list,
    // always with generation 65535.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, since readers find entry n by multiplying. The
        // space before the line break makes up the length: offset 9 becomes "0000000009 00000 n "
        // and a line break.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // A reader starts from the end of the file: startxref leads it to the table, and /Root to the
    // catalog, object 1.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Most significant byte first, as PNG stores its numbers: 64 becomes the bytes 00 00 00 40.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers the type as well. An empty chunk
// such as IEND therefore has length 0 but still a checksum over its four letters.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// An RGB gradient of the given size, in one IDAT chunk.
std::string make_png(std::uint32_t width, std::uint32_t height, int hue) {
    // Each line is one filter byte and three bytes a pixel, so a 64 by 40 image takes 40 * 193 =
    // 7720 bytes before packing.
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red grows from left to right and wraps past 255: at x = 63 of 64 with hue 20 it is
            // 251 + 20 = 271, stored as 15.
            raw += static_cast<char>((x * 255 / width + hue) & 0xFF);
            raw += static_cast<char>(y * 255 / height);
            // Blue is the same for the whole image: hue 90 gives 270, stored as 14.
            raw += static_cast<char>((hue * 3) & 0xFF);
        }
    }
    // Room for the worst case; compress2 then puts the real length into `size`. Without the resize
    // below, the unused zero bytes would end up in the IDAT chunk.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    packed.resize(size);
    // Eight bits a channel, colour type 2 (RGB), then compression, filter and interlace all 0. The
    // length 5 is spelled out because a plain C string would stop at the first zero byte; with
    // width and height the header has its required 13 bytes.
    const std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

// One container to be written. The content name is given twice, here and inside the tabulet text,
// and the two are kept the same.
struct Example {
    std::string path; // inside the folder
    std::string content_name;
    std::string content;
    std::string tabulet; // the whole text
    // {} leaves the defaults; a few entries choose another compression method for the content or
    // the tabulet.
    ContainerOptions options;
};

// `head` stands before [content], so its keys up to its first table header are top-level. `tail`
// follows the file key, so its plain keys still belong to [content]: the annual report's type
// lands there, and its [[revisions]] open tables of their own.
std::string tabulet(const std::string& version, const std::string& head,
                    const std::string& content_name, const std::string& tail = {}) {
    return "quirebox_version = \"" + version + "\"\n" + head + "\n[content]\nfile = \"" +
           content_name + "\"\n" + tail;
}

// The containers at the top of the folder, which every search finds.
std::vector<Example> top_examples() {
    std::vector<Example> out;
    out.push_back({"annual-report-2025.qbox",
                   "annual-report-2025.pdf",
                   make_pdf("Annual report 2025"),
                   tabulet("1.1",
                           "title = \"Annual report 2025\"\npages = 48\n"
                           "tags = [\"finance\", \"annual\", \"board\"]\n"
                           "published = 2026-03-14\n\n[author]\nname = \"Mira Jansen\"\n"
                           "email = \"mira@example.org\"\n",
                           "annual-report-2025.pdf",
                           "type = \"application/pdf\"\n\n"
                           "[[revisions]]\nat = 2026-02-01T09:30:00Z\nnote = \"first draft\"\n\n"
                           "[[revisions]]\nat = 2026-03-10T16:05:00+01:00\nnote = \"approved\"\n"),
                   {}});
    // Tagged "urgent", as the meeting notes are: these two are what the first query in README.txt
    // finds at the top of the folder.
    out.push_back({"invoice-2291.qbox",
                   "invoice-2291.pdf",
                   make_pdf("Invoice 2291"),
                   tabulet("1.1",
                           "title = \"Invoice 2291\"\npages = 2\ntags = [\"invoice\", \"urgent\"]\n"
                           "due = 2026-01-15\namount = 1249.50\npaid = false\n\n"
                           "[customer]\nname = \"Hollis & Sons\"\n\n[customer.address]\n"
                           "city = \"Rotterdam\"\npostcode = \"3011 AB\"\n",
                           "invoice-2291.pdf"),
                   {}});
    out.push_back(
        {"holiday-beach.qbox",
         "holiday-beach.png",
         make_png(64, 40, 20),
         tabulet("1.1",
                 "title = \"Beach at dusk\"\npages = 1\ntags = [\"photo\", \"family\"]\n"
                 "taken = 2025-08-03T19:42:00+02:00\n\n[image]\nwidth = 64\nheight = 40\n"
                 "\n[camera]\nmake = \"Fujifilm\"\nsettings = { iso = 200, aperture = 5.6 }\n",
                 "holiday-beach.png"),
         {}});
    // `pages` is a string here and a number in the other containers, one of the deliberate
    // differences in kind.
    out.push_back({"receipt-scan.qbox",
                   "receipt-scan.png",
                   make_png(32, 48, 90),
                   tabulet("1.1",
                           "title = \"Hardware store receipt\"\n"
                           "pages = \"one\"  # typed by hand on the scanner\n"
                           "tags = [\"receipt\", \"tax\"]\nscanned = 2025-12-02 08:15:00\n",
                           "receipt-scan.png"),
                   {}});
    out.push_back({"meeting-notes.qbox",
                   "meeting-notes.pdf",
                   make_pdf("Meeting notes"),
                   tabulet("1.1",
                           "title = \"Planning meeting\"\npages = 5\n"
                           "tags = [\"notes\", \"urgent\"]\nheld = 2025-11-02\nstarts = 10:00:00\n"
                           "attendees = [\"Ana\", \"Bert\", \"Chidi\"]\n",
                           "meeting-notes.pdf"),
                   {}});
    // `tags` is a single string here, not an array as elsewhere.
    out.push_back({"floor-plan.qbox",
                   "floor-plan.png",
                   make_png(80, 80, 150),
                   tabulet("1.1",
                           "title = \"Floor plan, second storey\"\npages = 1\n"
                           "tags = \"architecture\"\nscale = 0.02\n",
                           "floor-plan.png"),
                   {.content_method = DEFLATED}});
    out.push_back({"lease-contract.qbox",
                   "lease-contract.pdf",
                   make_pdf("Lease contract"),
                   tabulet("1.1",
                           "title = \"Lease contract\"\npages = 12\nsigned = true\n"
                           "tags = [\"legal\", \"housing\"]\nvalid_from = 2025-06-01\n\n"
                           "[parties]\nlandlord = \"K. Ostrowski\"\ntenant = \"J. Park\"\n",
                           "lease-contract.pdf"),
                   {.content_method = DEFLATED}});
    // `pages` is a float here, and the tabulet is stored without compression.
    out.push_back({"user-manual.qbox",
                   "user-manual.pdf",
                   make_pdf("User manual"),
                   tabulet("1.1",
                           "title = \"Dishwasher user manual\"\npages = 7.5\n"
                           "tags = [\"manual\"]\nlanguage = \"en\"\n",
                           "user-manual.pdf"),
                   {.tabulet_method = STORED}});
    return out;
}

// The containers in a subfolder, which only a recursive search finds; one of them is of a
// newer version than this program reads.
std::vector<Example> archive_examples() {
    std::vector<Example> out;
    // Paths are relative to DIR; main makes the archive folder before anything is written into it.
    out.push_back({"archive/old-letter.qbox",
                   "old-letter.pdf",
                   make_pdf("Dear Margaret"),
                   tabulet("1.1",
                           "title = \"Letter from grandfather\"\npages = 3\n"
                           "tags = [\"family\", \"letters\"]\nwritten = 1998-05-27\n",
                           "old-letter.pdf"),
                   {}});
    out.push_back({"archive/tax-return-2019.qbox",
                   "tax-return-2019.pdf",
                   make_pdf("Tax return 2019"),
                   tabulet("1.1",
                           "title = \"Tax return 2019\"\npages = 14\n"
                           "tags = [\"tax\", \"finance\"]\nfiled = 2020-04-30\n",
                           "tax-return-2019.pdf"),
                   {}});
    // Version 1.2 where the others say 1.1; apart from that the text is built like theirs.
    out.push_back({"archive/future-format.qbox",
                   "diagram.png",
                   make_png(16, 16, 200),
                   tabulet("1.2",
                           "title = \"Made by a newer Quirebox\"\npages = 1\n"
                           "tags = [\"diagram\"]\n",
                           "diagram.png"),
                   {}});
    return out;
}

std::vector<Example> examples() {
    std::vector<Example> out = top_examples();
    // The returned vector lives until the loop ends, so its strings can be moved out instead of
    // copied.
    for (Example& example : archive_examples()) {
        out.push_back(std::move(example));
    }
    return out;
}

constexpr std::string_view USAGE = "usage: make-examples [--] DIR\n";
// Printed after USAGE, so the usage line is not repeated here.
constexpr std::string_view HELP =
    "Writes the example containers into DIR (made if missing): a dozen small containers with\n"
    "PDF and PNG content, a subfolder, a container of a newer format version and a damaged\n"
    "one. The committed examples/ folder is written with: make-examples examples\n"
    "\n"
    "  --            what follows is DIR, even when it starts with -\n"
    "  -h, --help    show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when one could not be, 2 for wrong\n"
    "arguments.\n";

} // namespace

int main(int argc, char** argv) {
    const std::variant<std::string, int> command =
        tools::read_name_argument(std::span<char* const>(argv, static_cast<std::size_t>(argc)),
                                  {"make-examples", QQ_VERSION, USAGE, HELP});
    // An int means the command line was already answered or refused, with the message written;
    // only a string is a folder to fill.
    if (const int* status = std::get_if<int>(&command)) {
        return *status;
    }
    const std::filesystem::path root(std::get<std::string>(command));
    try {
        // Makes DIR too when it is missing, and folders already there are no error, so the
        // examples can be written again in place.
        std::filesystem::create_directories(root / "archive");
        for (const Example& e : examples()) {
            write_container(root / e.path, e.tabulet, e.content_name, e.content, e.options);
        }
        // A copy cut short in transfer: the end of its central directory is missing.
        const Example broken{"",
                             "postcard.png",
                             make_png(24, 16, 60),
                             tabulet("1.1", "title = \"Postcard\"\npages = 1\n", "postcard.png"),
                             {}};
        const std::string whole =
            container(broken.tabulet, broken.content_name, broken.content).bytes();
        // The ZIP end record stands last, so keeping the first two thirds loses it: of 1000 bytes,
        // 666 stay. Multiplying before dividing keeps the integer result close.
        write_file(root / "postcard-damaged.qbox", whole.substr(0, whole.size() * 2 / 3));
        write_file(root / "README.txt", "Example Quirebox containers. Try queries such as\n"
                                        "  select title, pages where tags contains 'urgent'\n"
                                        "  select content.file, pages where pages > 4\n"
                                        "Regenerate with: make-examples examples\n");
    } catch (const std::exception& error) {
        // The first failure ends the run; nothing here removes the files written before it.
        std::fprintf(stderr, "make-examples: %s\n", error.what());
        return 1;
    }
    return 0;
}
