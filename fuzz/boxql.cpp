// Feeds arbitrary bytes to the boxql lexer and parser. Neither may crash, hang or overflow the
// stack, and every error they report must point inside the text (an offset equal to its length
// means "at the end").
#include "boxql/lexer.hpp"
#include "boxql/query.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check_offset(const boxql::ParseError& error, std::string_view text, const char* stage) {
    if (error.offset > text.size()) {
        std::fprintf(stderr, "%s error offset %zu beyond the text (%zu bytes): %s\n", stage,
                     error.offset, text.size(), error.message.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto tokens = boxql::tokenize(text);
    if (!tokens) {
        check_offset(tokens.error(), text, "lexer");
    } else {
        // The token list ends in exactly one End token at the end of the text, and every token
        // lies inside the text.
        if (tokens->empty() || tokens->back().kind != boxql::TokenKind::End ||
            tokens->back().start != size || tokens->back().length != 0) {
            std::abort();
        }
        for (std::size_t i = 0; i + 1 < tokens->size(); ++i) {
            const boxql::Token& token = (*tokens)[i];
            if (token.kind == boxql::TokenKind::End || token.length == 0 ||
                token.start + token.length > size) {
                std::abort();
            }
            (void)boxql::describe_token(token);
        }
    }

    for (const bool with_default : {false, true}) {
        auto query = with_default ? boxql::parse(text, boxql::DefaultSource{"/d", true})
                                  : boxql::parse(text, std::nullopt);
        if (!query) {
            check_offset(query.error(), text, "parser");
            // A lexical error reaches the caller unchanged.
            if (!tokens && !(query.error() == tokens.error())) {
                std::abort();
            }
            continue;
        }
        // Parsing succeeded only if tokenizing did, and the tree survives a copy.
        if (!tokens) {
            std::abort();
        }
        const boxql::Query copy = *query;
        (void)copy;
        if (query->columns) {
            for (const boxql::Column& column : *query->columns) {
                (void)boxql::path_text(column.path);
            }
        }
    }
    return 0;
}
