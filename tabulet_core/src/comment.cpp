// Reading and writing comment lines inside decor texts.
#include "tabulet_core/comment.hpp"

#include "textkit/space.hpp"

namespace tabulet_core {

namespace {

bool is_blank(std::string_view line) {
    return textkit::trim_ascii(line).empty();
}

// A comment runs to the end of its line, so a line break (or any other control character, which
// TOML does not allow in comments) inside an edited text would turn the rest into document
// content. Such characters are written as spaces.
void append_comment(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += '#';
        return;
    }
    out += "# ";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 && c != '\t') || byte == 0x7f ? ' ' : c;
    }
}

std::vector<std::string> read_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = textkit::trim_ascii(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '#') {
            lines.emplace_back(textkit::trim_ascii(line.substr(1)));
        }
    }
    return lines;
}

} // namespace

std::string_view place_word(CommentPlace place) {
    switch (place) {
    case CommentPlace::Above:
        return "above";
    case CommentPlace::AboveKey:
        return "above key";
    case CommentPlace::Beside:
        return "beside";
    case CommentPlace::Trailing:
        return "trailing";
    }
    return "above";
}

std::vector<std::string> read_comment_lines(const tomldoc::DecorText& text) {
    return text ? read_lines(*text) : std::vector<std::string>{};
}

std::string write_comment_lines(const tomldoc::DecorText& old_text,
                                std::span<const std::string> lines) {
    std::string_view text = old_text ? std::string_view(*old_text) : std::string_view();
    auto last_newline = text.rfind('\n');
    std::string_view head = last_newline == std::string_view::npos
                                ? std::string_view()
                                : text.substr(0, last_newline + 1);
    std::string_view indent = text.substr(head.size());
    // The document's trailing text can end in a comment with no line break after it. That last
    // line belongs to the block, not to the indentation, or the old comment would be repeated
    // in front of every new line.
    if (!is_blank(indent)) {
        head = text;
        indent = {};
    }

    std::vector<std::string_view> head_lines;
    for (std::string_view rest = head; !rest.empty();) {
        auto end = rest.find('\n');
        auto size = end == std::string_view::npos ? rest.size() : end + 1;
        head_lines.push_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    std::size_t first = 0;
    while (first < head_lines.size() && is_blank(head_lines[first])) {
        ++first;
    }
    std::size_t last = head_lines.size();
    if (first < head_lines.size()) {
        while (is_blank(head_lines[last - 1])) {
            --last;
        }
    }

    std::string out;
    for (std::size_t i = 0; i < first; ++i) {
        out += head_lines[i];
    }
    for (const auto& line : lines) {
        out += indent;
        append_comment(out, line);
        out += '\n';
    }
    for (std::size_t i = last; i < head_lines.size(); ++i) {
        out += head_lines[i];
    }
    out += indent;
    return out;
}

std::optional<std::string> read_beside_comment(const tomldoc::DecorText& suffix) {
    auto lines = read_comment_lines(suffix);
    if (lines.empty()) {
        return std::nullopt;
    }
    return std::move(lines.front());
}

std::string write_beside_comment(const tomldoc::DecorText& old_suffix,
                                 std::optional<std::string_view> comment) {
    if (!comment) {
        return {};
    }
    std::string_view suffix = old_suffix ? std::string_view(*old_suffix) : std::string_view();
    auto hash = suffix.find('#');
    auto before = suffix.substr(0, hash);
    // An element without a comment may still end its line in its suffix (the "]" on the next
    // line): the comment goes before that line break, not after it.
    std::string_view line_rest;
    if (hash == std::string_view::npos) {
        if (auto line_end = suffix.find('\n'); line_end != std::string_view::npos) {
            if (line_end > 0 && suffix[line_end - 1] == '\r') {
                --line_end;
            }
            before = suffix.substr(0, line_end);
            line_rest = suffix.substr(line_end);
        }
    }
    std::string out(!before.empty() && is_blank(before) ? before : "   ");
    append_comment(out, *comment);
    out += line_rest;
    // Inside an array the suffix of an element also holds the line break that ends its comment,
    // with the "," or "]" on the next line. Dropping it would comment out the rest of the array.
    if (hash != std::string_view::npos) {
        auto line_end = suffix.find('\n', hash);
        if (line_end != std::string_view::npos) {
            if (line_end > hash && suffix[line_end - 1] == '\r') {
                --line_end;
            }
            out += suffix.substr(line_end);
        }
    }
    return out;
}

} // namespace tabulet_core
