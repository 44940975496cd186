#include "query_testing/fixture.hpp"

#include "qbox_testing/zip_builder.hpp"

namespace query_test {

void TempFolder::file(std::string_view relative, std::string_view bytes) const {
    folder_.write(relative, bytes);
}

void TempFolder::container(std::string_view relative, std::string_view tabulet_text) const {
    std::filesystem::path target = folder_ / relative;
    std::filesystem::create_directories(target.parent_path());
    qbox_testing::write_container(target, tabulet_text, "c.txt", "content");
}

void TempFolder::folder(std::string_view relative) const {
    std::filesystem::create_directories(folder_ / relative);
}

void TempFolder::symlink(std::string_view target, std::string_view relative) const {
    std::filesystem::create_symlink(target, folder_ / relative);
}

std::string tabulet(std::string_view more) {
    std::string text = "quirebox_version = \"1.1\"\n";
    text += more;
    if (!more.empty() && more.back() != '\n') {
        text += '\n';
    }
    text += "\n[content]\nfile = \"c.txt\"\n";
    return text;
}

} // namespace query_test
