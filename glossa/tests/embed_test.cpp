// The build-time embedding must hand the program the PO file byte for byte: CR LF line ends,
// UTF-8, quotes and backslashes included.
#include "glossa/glossa.hpp"

#include <gtest/gtest.h>

namespace glossa_test {
std::string_view embedded_sample();
}

namespace {

TEST(EmbedPo, KeepsEveryByteOfTheFile) {
    constexpr std::string_view expected =
        "msgid \"\"\r\n"
        "msgstr \"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n"
        "\r\n"
        "# A comment with )\" and \\ in it\r\n"
        "msgid \"Open folder\xe2\x80\xa6\"\r\n"
        "msgstr \"Ordner \xc3\xb6"
        "ffnen \xe2\x80\xa6\"\r\n";
    EXPECT_EQ(glossa_test::embedded_sample(), expected);
}

TEST(EmbedPo, EmbeddedTextParsesAsACatalogue) {
    const auto catalogue = glossa::parse_catalogue(glossa_test::embedded_sample());
    EXPECT_TRUE(catalogue.plural_rule_known());
    const auto* found = catalogue.find("Open folder\xe2\x80\xa6");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::get<std::string>(*found), "Ordner \xc3\xb6"
                                             "ffnen \xe2\x80\xa6");
}

} // namespace
