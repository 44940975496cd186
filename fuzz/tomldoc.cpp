// Fuzzes the TOML reader and writer: whatever parses must be written back byte for byte, and
// what the writer makes of edited documents (renamed keys, tables turned inline) must parse.
#include "tomldoc/document.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n--- written ---\n%s\n---\n", what, text.c_str());
    std::abort();
}

void reparse(const tomldoc::Document& document, const char* what) {
    std::string text = tomldoc::to_string(document);
    auto again = tomldoc::parse(text);
    if (!again) {
        fault((std::string(what) + ": " + again.error().text()).c_str(), text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = tomldoc::parse(text);
    if (!document) {
        (void)document.error().text();
        return 0;
    }
    std::string written = tomldoc::to_string(*document);
    if (written != text) {
        fault("written text differs from the input", written);
    }
    reparse(*document, "written text does not parse");

    // Renamed keys fall back to the default form everywhere on their paths.
    tomldoc::Document renamed = *document;
    for (auto& entry : renamed.root.entries) {
        std::string old_key = entry.key.text;
        tomldoc::rename(renamed.root, old_key, old_key + " x.");
    }
    reparse(renamed, "renamed keys do not parse");

    // Tables become inline tables and back.
    tomldoc::Document inlined = *document;
    for (auto& entry : inlined.root.entries) {
        if (auto* table = entry.item.as_table(); table && !table->dotted) {
            tomldoc::Value value;
            value.data = tomldoc::to_inline_table(std::move(*table));
            entry.item.data = std::move(value);
            entry.position.reset();
        }
    }
    reparse(inlined, "tables turned inline do not parse");
    for (auto& entry : inlined.root.entries) {
        auto* value = entry.item.as_value();
        if (auto* table = value ? std::get_if<tomldoc::InlineTable>(&value->data) : nullptr) {
            entry.item.data = tomldoc::to_table(std::move(*table));
        }
    }
    reparse(inlined, "inline tables turned into tables do not parse");
    return 0;
}
