// The boxql tool end to end: real processes on small folders built here, and on examples/.
#include "qbox_testing/zip_builder.hpp"
#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "boxql/lexer.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using query_test::tabulet;
using query_test::TempFolder;

// Runs the boxql binary as a real process and compares its exit status, standard output and
// standard error with the expected texts. Tests fill a temporary folder with containers and broken
// files, then call boxql(), which builds a bash command from quoted words, sends both streams to
// files in a second temporary folder and reads them back into this struct. boxql_redirected does
// the same for output that cannot be written, and on_terminal reads what arrives at a
// pseudo-terminal. The tests of low descriptor limits and of --watch write their own shell
// scripts, because they need steps around the running process.
struct Result {
    int status = -1;
    std::string out;
    std::string err;     // standard error with the "boxql: " that starts its lines taken off
    std::string raw_err; // standard error as written
};

// Every message on standard error starts with "boxql: "; the tests compare what follows it.
std::string without_prefixes(std::string_view text) {
    // Works line by line and leaves a line without the prefix as it is, so JSON lines and the
    // query line with its caret under a parse error come through unchanged.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // `end` is moved past the line break so that the break is copied with its line. A last
        // line without one runs to the end of the text, which also ends the loop.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        if (line.starts_with("boxql: ")) {
            // 7 is the length of "boxql: ", the space included.
            line.remove_prefix(7);
        }
        out += line;
        start = end;
    }
    return out;
}

// Inside single quotes the shell leaves all characters alone but the quote itself, so a quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Queries
// full of quotes, stars and backslashes reach boxql byte for byte this way.
std::string shell_quoted(std::string_view arg) {
    std::string out = "'";
    for (char c : arg) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Binary mode and a raw copy keep CR, NUL and invalid UTF-8 as written. A file that cannot be
// opened gives an empty string, so an expected empty output means little without the exit status
// beside it.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs boxql in `cwd` with the language variables cleared except GLOSSA_LANG.
// `input`, when given, is the file standard input comes from.
Result boxql(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             std::string_view language = "en", std::string_view pipe_into = {},
             const std::filesystem::path& input = {}) {
    // A folder of its own for the captured streams, so that they do not turn up in the folder
    // being scanned.
    TempFolder io;
    // `language` goes in unquoted and must be one plain word. The variables are removed for this
    // one process with env, so the result does not depend on the language of the machine that runs
    // the tests.
    std::string command = "cd " + shell_quoted(cwd.string()) +
                          " && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG GLOSSA_LANG=" +
                          std::string(language) + " " + shell_quoted(BOXQL_BINARY);
    for (const std::string& arg : args) {
        command += " " + shell_quoted(arg);
    }
    // Added before the pipe, so it catches the standard error of boxql and not that of the command
    // it is piped into.
    command += " 2>" + shell_quoted((io / "err").string());
    if (!input.empty()) {
        command += " <" + shell_quoted(input.string());
    }
    if (!pipe_into.empty()) {
        // With pipefail a failure of boxql shows in the status even when the last command of the
        // pipe succeeds; without it only the last command would count.
        command = "set -o pipefail; " + command + " | " + std::string(pipe_into);
    }
    // Added last, so it belongs to the final command: boxql itself, or the end of the pipe when
    // there is one.
    command += " >" + shell_quoted((io / "out").string());
    // std::system hands the text to sh, so the whole command is quoted a second time for bash,
    // which is named because pipefail is not part of every sh.
    int raw = std::system(("bash -c " + shell_quoted(command)).c_str());
    Result result;
    // A shell that did not exit by itself gives -1, which none of the tests expects.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(io / "out");
    result.raw_err = slurp(io / "err");
    result.err = without_prefixes(result.raw_err);
    return result;
}

// Runs boxql with its standard output sent where `redirect` says (">/dev/full", ">&-"); the
// standard error is what it wrote there.
Result boxql_redirected(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        std::string_view redirect, std::string_view environment = {}) {
    // `out` stays empty in the result, since the output goes where `redirect` sends it.
    // `environment` is put in unquoted so that it can hold several NAME=value words for env.
    TempFolder io;
    std::string command = "cd " + shell_quoted(cwd.string()) + " && env GLOSSA_LANG=en " +
                          std::string(environment) + " " + shell_quoted(BOXQL_BINARY);
    for (const std::string& arg : args) {
        command += " " + shell_quoted(arg);
    }
    // Standard error goes to its file first and `redirect` then changes standard output alone, so
    // the message about the lost output can still be read.
    command += " 2>" + shell_quoted((io / "err").string()) + " " + std::string(redirect);
    int raw = std::system(("bash -c " + shell_quoted(command)).c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.raw_err = slurp(io / "err");
    result.err = without_prefixes(result.raw_err);
    return result;
}

TEST(BoxqlTool, WritesTabSeparatedRowsWithEscapesThenNoticesAndStatus) {
    TempFolder dir;
    // The doubled backslash reaches the Tabulet as the TOML escape \t, so the value holds a real
    // tab. The expected output has a backslash and a t again, this time written by boxql.
    dir.container("a.qbox", tabulet("name = \"tab\\there\"\npages = 12"));
    dir.container("b.qbox", tabulet("name = \"line\\nbreak \\\\ slash\"\npages = 3"));
    dir.container("c.qbox", tabulet("name = 'few'\npages = 'many'"));
    dir.file("d.qbox", "broken");
    Result result =
        boxql({"select @path, name as 'Name', missing where pages > 1", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    // None of the Tabulets has the key `missing`: its cells are empty and both rows end with the
    // tab before them. c.qbox gives no row because its page count is text, which is never compared
    // with a number.
    EXPECT_EQ(result.out, "@path\tName\tmissing\n"
                          "a.qbox\ttab\\there\t\n"
                          "b.qbox\tline\\nbreak \\\\ slash\t\n");
    // The detail after "archive: " (9 characters) is copied from the actual output, so this test
    // does not fix its wording. The text before it, the two lines after it and their order are
    // compared exactly.
    EXPECT_EQ(result.err,
              "skipped d.qbox: not a readable ZIP archive: " +
                  result.err.substr(result.err.find("archive: ") + 9,
                                    result.err.find('\n') - (result.err.find("archive: ") + 9)) +
                  "\n"
                  "pages: string in 1 row, integer in the query; not matched\n"
                  "2 rows \u00B7 1 skipped \u00B7 1 comparison across types\n");
    // Notices and the status line are messages of boxql like its errors: each says so.
    EXPECT_EQ(std::ranges::count(result.raw_err, '\n'), 3);
    for (std::string_view line :
         {"boxql: skipped d.qbox: ", "\nboxql: pages: ", "\nboxql: 2 rows"}) {
        // The leading line breaks in the second and third text prove that the prefix stands at the
        // start of a line.
        EXPECT_NE(result.raw_err.find(line), std::string::npos) << line;
    }
}

// A carriage return would rewrite the terminal line and a NUL cuts many tools' input short.
TEST(BoxqlTool, EscapesCarriageReturnAndNulInCellsAndWritesFloatsAsShortestDecimals) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("name = \"over\\rwrite\\u0000cut\"\nf = 1e23\ng = 1e300"));
    Result result = boxql({"select name, f, g", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    // Floats in text cells have no exponent, and their digits are the shortest that read back:
    // 1e23 gives a 1 and 23 zeros, whereas the exact value of the nearest double is
    // 99999999999999991611392.
    EXPECT_EQ(result.out, "name\tf\tg\n"
                          "over\\rwrite\\0cut\t100000000000000000000000\t1" +
                              std::string(300, '0') + "\n");
    // JSON keeps the kind: a float reads back as a float.
    Result json = boxql({"--json", "select f", "."}, dir.path());
    EXPECT_EQ(json.out, "{\"f\":1e+23}\n");
}

TEST(BoxqlTool, SelectStarWritesANewHeaderWhenALaterRowBringsNewColumns) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("x = 1"));
    dir.container("b.qbox", tabulet("x = 2\ny = true"));
    // Started in "/" with the folder as an argument, which shows that @path is relative to the
    // folder scanned and not to the current one.
    Result result = boxql({"select *", dir.str()}, "/");
    EXPECT_EQ(result.status, 0);
    // Row by row, however the rows were batched: the second header comes right before the row
    // that brings y, and the row before it has no cell for y.
    EXPECT_EQ(result.out, "@path\tquirebox_version\tx\tcontent.file\n"
                          "a.qbox\t1.1\t1\tc.txt\n"
                          "@path\tquirebox_version\tx\tcontent.file\ty\n"
                          "b.qbox\t1.1\t2\tc.txt\ttrue\n");
    EXPECT_EQ(result.err, "2 rows\n");
}

TEST(BoxqlTool, WritesJsonObjectsWithTypedValues) {
    TempFolder dir;
    dir.container("a.qbox",
                  tabulet("i = -3\nf = 2.0\nn = nan\nb = false\nd = 1979-05-27T07:32:00Z\n"
                          "s = \"q\\\"\\u0001\"\nl = [1, 'x', [true]]\nt = { k = 1.5 }"));
    Result result = boxql({"--json", "select i, f, n, b, d, s, l, t, gone, @path"}, dir.path());
    EXPECT_EQ(result.status, 0);
    // Covers the kinds of value in one row: 2.0 keeps its fraction so that it reads back as a
    // float, NaN becomes null because JSON has no word for it, and a key the container lacks is
    // null as well. The cells keep the order of the query.
    EXPECT_EQ(result.out, "{\"i\":-3,\"f\":2.0,\"n\":null,\"b\":false,"
                          "\"d\":\"1979-05-27T07:32:00Z\",\"s\":\"q\\\"\\u0001\","
                          "\"l\":[1,\"x\",[true]],\"t\":{\"k\":1.5},\"gone\":null,"
                          "\"@path\":\"a.qbox\"}\n");
    // An alias or a quoted key that is not UTF-8 is repaired, so that the line is still JSON.
    Result repaired = boxql({"--json", "select i as 'b\xFF"
                                       "d', \"k\xE2\x82\""},
                            dir.path());
    // The single bad byte and the cut three-byte sequence each become one U+FFFD. The quoted key
    // has no alias, so its column is named as the query wrote it, quotes included, and those are
    // escaped. The literal above is split after \xFF because a following d would be read as
    // another hex digit.
    EXPECT_EQ(repaired.out, "{\"b\uFFFDd\":-3,\"\\\"k\uFFFD\\\"\":null}\n");
}

TEST(BoxqlTool, DefaultSourceIsTheFolderArgumentAndFromOverridesIt) {
    TempFolder dir;
    dir.container("top.qbox", tabulet());
    dir.container("sub/inner.qbox", tabulet());
    EXPECT_EQ(boxql({"select @path"}, dir.path()).out, "@path\ntop.qbox\n");
    // In name order the folder "sub" comes before "top.qbox" and is entered on the spot, so its
    // container is listed first.
    EXPECT_EQ(boxql({"-r", "select @path"}, dir.path()).out, "@path\nsub/inner.qbox\ntop.qbox\n");
    // The path is "inner.qbox" without "sub/", because the folder named by `from` is now the root
    // of the scan.
    EXPECT_EQ(boxql({"--recursive", "select @path from 'sub'", dir.str()}, dir.path()).out,
              "@path\ninner.qbox\n");
    // The folder argument does not exist, and the run still succeeds: with a `from` clause it is
    // not looked at. The word `recursive` in the query does the work of -r.
    EXPECT_EQ(boxql({"select @path from '.' recursive", "/nonexistent"}, dir.path()).out,
              "@path\nsub/inner.qbox\ntop.qbox\n");
}

TEST(BoxqlTool, ExitsWithTwoAndTheWindowsTextWhenAQueryCannotRun) {
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The place counts from 1: in `select * where a = b` the b is the 20th character, so the caret
    // has 19 spaces before it.
    const Case cases[] = {
        {{"SELECT *"},
         "query:1:1: parse error: keywords are lowercase: write `select`, not "
         "`SELECT`\nSELECT *\n^\n"},
        {{"select * where a = b"},
         "query:1:20: parse error: expected a value to compare "
         "against, found `b`; a string literal needs quotes\n"
         "select * where a = b\n"
         "                   ^\n"},
        {{"select *", "gone"}, "cannot scan gone: No such file or directory\n"},
        {{"select * from 'elsewhere'"}, "cannot scan elsewhere: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Result result = boxql(c.args, dir.path());
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    // No argument at all fails for want of a query. The lines below cover an unknown option,
    // folders that do not exist, -f without a name and -f given twice.
    EXPECT_EQ(boxql({}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"--bogus", "select *"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"select *", "a", "b"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"-f"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"-f", "q", "-f", "q"}, dir.path()).status, 2);
    Result unreadable = boxql({"-f", "no-such-query"}, dir.path());
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err,
              "cannot read the query from no-such-query: No such file or directory\n");
    // The command line is checked whole before the query file is read.
    Result extra = boxql({"--file=no-such-query", "a", "-d", "0"}, dir.path());
    // Both the depth and the query file are wrong here. The message about the depth shows which
    // was looked at first.
    EXPECT_EQ(extra.status, 2);
    EXPECT_TRUE(extra.err.starts_with("the depth must be a whole number from 1, not \"0\"\n"))
        << extra.err;
    // A depth that is no number, an empty depth after "=", an empty pattern, and an option at the
    // end of the line with no argument left for its value.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "x", "select *"},
                                                 {"--max-depth=", "select *"},
                                                 {"-E", "", "select *"},
                                                 {"select *", "--exclude"}}) {
        EXPECT_EQ(boxql(args, dir.path()).status, 2) << args[0];
    }
    // Both orders are tried because the parser compares each format with the one chosen before it.
    for (auto formats : {std::vector<std::string>{"--json", "--csv"}, {"--csv", "--json"}}) {
        formats.push_back("select *");
        Result both = boxql(formats, dir.path());
        EXPECT_EQ(both.status, 2);
        EXPECT_TRUE(both.err.starts_with("--json and --csv cannot be combined\n"));
        EXPECT_EQ(both.out, "");
    }
    // 0 and 257 lie just outside the range, "4x" starts with a valid number but has a rest, and
    // the empty string is an argument that is present but holds no digits.
    for (std::string jobs : {"0", "257", "x", "4x", ""}) {
        Result bad = boxql({"-j", jobs, "select *"}, dir.path());
        EXPECT_EQ(bad.status, 2) << jobs;
        EXPECT_TRUE(bad.err.starts_with("the number of jobs must be 1 to 256")) << bad.err;
    }
    EXPECT_EQ(boxql({"select *", "--jobs"}, dir.path()).status, 2);
    Result help = boxql({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    // The help begins with the usage lines, so their first line is what is compared here.
    EXPECT_TRUE(help.out.starts_with(
        "usage: boxql [-r|--recursive] [--json|--csv] [-j N] [OPTION...] QUERY [FOLDER...]"));
    EXPECT_NE(help.out.find("Exit status: 0 when at least one row was written, 1 when"),
              std::string::npos);
    Result version = boxql({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "boxql " QQ_VERSION "\n");
}

TEST(BoxqlTool, WritesTheSameWithOneReaderAsWithMany) {
    TempFolder dir;
    for (int i = 0; i < 150; ++i) {
        std::string name = "sub" + std::to_string(i % 3) + "/c" + std::to_string(i) + ".qbox";
        // Broken files are strewn through the walk so that the skip notices, too, have to come out
        // in the same order for each number of readers.
        if (i % 17 == 3) {
            dir.file(name, "broken");
        } else {
            // Rows late in the walk bring columns of their own, so that `select *` needs a
            // header part of the way through.
            dir.container(name, tabulet("pages = " + std::to_string(i % 11) +
                                        (i % 5 == 0 ? "\nextra = 'only here'" : "") +
                                        (i == 121 ? "\nlate = 1" : "") +
                                        (i == 139 ? "\n[later]\nx = 2" : "")));
        }
    }
    // The second query compares pages with a number and with a text, so that notices about
    // comparisons across types are part of what must agree.
    for (std::string text : {"select *", "select @path, pages where pages > 4 or pages = 'x'"}) {
        Result one = boxql({"-r", "-j", "1", text}, dir.path());
        EXPECT_EQ(one.status, 0);
        // Guards the comparisons below: two runs that both wrote next to nothing would also be
        // equal.
        EXPECT_GT(one.out.size(), 1000u);
        // Besides different numbers of readers this covers three ways to write the option: a
        // separate value, one attached to -j and one after "=".
        for (std::vector<std::string> jobs :
             {std::vector<std::string>{"--jobs", "6"}, std::vector<std::string>{"-j3"},
              std::vector<std::string>{"--jobs=16"}}) {
            std::vector<std::string> args = {"-r"};
            args.insert(args.end(), jobs.begin(), jobs.end());
            args.push_back(text);
            Result many = boxql(args, dir.path());
            EXPECT_EQ(many.status, 0);
            EXPECT_EQ(many.out, one.out) << text << " " << jobs[0];
            EXPECT_EQ(many.err, one.err) << text << " " << jobs[0];
        }
        for (std::string format : {"--json", "--csv"}) {
            Result format_one = boxql({"-r", format, "-j", "1", text}, dir.path());
            EXPECT_GT(format_one.out.size(), 1000u);
            for (std::string jobs : {"4", "32"}) {
                EXPECT_EQ(boxql({"-r", format, "-j", jobs, text}, dir.path()).out, format_one.out)
                    << text << " " << format << " " << jobs;
            }
        }
    }
}

// The walk's options: several folders in one run, each with its own paths (or absolute ones),
// a depth, exclude patterns, and links to folders followed with a loop noticed once.
TEST(BoxqlTool, WalksSeveralFoldersWithTheWalksOptions) {
    TempFolder one;
    TempFolder two;
    for (const char* name : {"a.qbox", "sub/b.qbox", "sub/deeper/c.qbox", "skip/d.qbox"}) {
        one.container(name, tabulet());
    }
    two.container("e.qbox", tabulet());
    two.symlink("..", "sub-up"); // outside two's tree: entered with -L, no loop
    // The link "here" lies in sub and points at sub itself, so following it would go round for
    // ever. That is the loop the cases below expect to be noticed.
    one.symlink(".", "sub/here");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string first = one.str();
    const std::string second = two.str();
    // In the second case depth 2 keeps sub/b.qbox and leaves out sub/deeper/c.qbox, which is three
    // levels down. In the third the slash in "/a.qbox" ties the pattern to the path from FOLDER.
    // The slash after the first folder of the --absolute case is not doubled in the output. When
    // the second folder is missing the output is wholly empty, without the first folder's row or a
    // header, so both folders are checked before anything is written.
    const Case cases[] = {
        {{"select @path", first, second}, "@path\na.qbox\ne.qbox\n", "2 rows\n"},
        {{"-r", "-d", "2", "-E", "skip/", "select @path", first},
         "@path\na.qbox\nsub/b.qbox\n",
         "2 rows\n"},
        {{"-r", "--exclude=deeper", "--exclude", "/a.qbox", "-L", "select @path", first},
         "@path\nskip/d.qbox\nsub/b.qbox\n",
         "skipped sub/here: a link back into a folder it lies in; not followed\n"
         "2 rows \u00B7 1 skipped\n"},
        {{"--absolute", "select @path", first + "/", second},
         "@path\n" + first + "/a.qbox\n" + second + "/e.qbox\n",
         "2 rows\n"},
        {{"select @path", first, second + "/none"},
         "",
         "cannot scan " + second + "/none: No such file or directory\n"},
        // -l names each container by its own FOLDER.
        {{"-l", "select @path", first, second}, first + "/a.qbox\n" + second + "/e.qbox\n", ""},
    };
    for (const Case& c : cases) {
        Result result = boxql(c.args, one.path());
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }
    Result json = boxql({"--json", "-r", "-L", "select @path", first}, one.path());
    EXPECT_NE(json.err.find(R"({"skipped":"sub/here","reason":"link-loop",)"), std::string::npos)
        << json.err;
    // A `from` clause names the one folder instead of the FOLDERs.
    EXPECT_EQ(boxql({"select @path from 'sub'", second}, one.path()).out, "@path\nb.qbox\n");
    // --keys walks with the same options: it names the loop as well and still ends with 0, since a
    // skipped link is no failure by itself.
    Result keys = boxql({"--keys", "-r", "-L", first}, one.path());
    EXPECT_EQ(keys.status, 0);
    EXPECT_NE(keys.err.find("skipped sub/here: a link back"), std::string::npos) << keys.err;
}

TEST(BoxqlTool, ExitsWithOneWhenNoRowWasWritten) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 3"));
    // The empty string stands for the default tab-separated output and adds no argument.
    for (std::string_view format : {"", "--json", "--csv"}) {
        std::vector<std::string> args{"select @path where pages > 5"};
        if (!format.empty()) {
            args.insert(args.begin(), std::string(format));
        }
        Result none = boxql(args, dir.path());
        EXPECT_EQ(none.status, 1) << format;
        EXPECT_EQ(none.err, format == "--json"
                                ? "{\"status\":\"done\",\"rows\":0,\"skips\":0,\"comparisons\":0,"
                                  "\"text\":\"0 rows\"}\n"
                                : "0 rows\n");
    }
    EXPECT_EQ(boxql({"select @path where pages < 5"}, dir.path()).status, 0);
    // The container matches, but a limit of 0 lets no row out, and the status follows the rows
    // written, not the rows that match.
    EXPECT_EQ(boxql({"select @path limit 0"}, dir.path()).status, 1);
    TempFolder empty;
    EXPECT_EQ(boxql({"select *"}, empty.path()).status, 1);
}

TEST(BoxqlTool, WritesCsvWithQuotedFieldsAndCrLfLines) {
    TempFolder dir;
    dir.container("a,1.qbox", tabulet("name = 'plain'\nnote = 'say \"hi\", twice'\nn = 1.5"));
    dir.container("b.qbox", tabulet("name = \"two\\nlines\"\nnote = \"cr\\rhere\"\n"
                                    "n = [1, 'x']\ntab = \"a\\tb \\\\ c\""));
    Result result = boxql({"--csv", "select @path, name as 'the, name', note, n, tab"}, dir.path());
    EXPECT_EQ(result.status, 0);
    // Fields are quoted for a comma, a quote or a line break, CR included, and quotes inside are
    // doubled: the array [1, "x"] is written as "[1, ""x""]". A tab and a backslash need no
    // quoting and stay as they are. a.qbox has no `tab`, so its record ends with an empty field
    // after the last comma.
    EXPECT_EQ(result.out, "@path,\"the, name\",note,n,tab\r\n"
                          "\"a,1.qbox\",plain,\"say \"\"hi\"\", twice\",1.5,\r\n"
                          "b.qbox,\"two\nlines\",\"cr\rhere\",\"[1, \"\"x\"\"]\",a\tb \\ c\r\n");
    EXPECT_EQ(result.err, "2 rows\n");

    // select *: a new header record before the row that brings new columns, as in the
    // tab-separated output.
    Result star = boxql({"--csv", "select *"}, dir.path());
    // The compared prefix ends before `tab`, which only b.qbox brings. CSV has one header record
    // for the whole run, and a column that turns up later stands behind content.file in it, as
    // SelectStarHeadersComeRightBeforeTheRowThatBringsAColumn checks in full.
    EXPECT_EQ(star.status, 0);
    EXPECT_TRUE(star.out.starts_with("@path,quirebox_version,name,note,n,content.file"))
        << star.out;
}

TEST(BoxqlTool, ReadsTheQueryFromAFileOrStandardInput) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 12"));
    dir.container("b.qbox", tabulet("pages = 2"));
    dir.file("query.boxql", "select @path,\n       pages\nwhere pages > 10\n");
    // Three ways to name the file. The second also passes a folder: with -f the first positional
    // argument is a folder, not the query.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-f", "query.boxql"},
                                                 {"--file", "query.boxql", "."},
                                                 {"--file=query.boxql"}}) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, "@path\tpages\na.qbox\t12\n");
    }
    // The query arrives on standard input, which `input` connects to the file. The run starts in
    // "/", so the folder has to be named.
    Result piped = boxql({"--json", "-f", "-", dir.str()}, "/", "en", {}, dir / "query.boxql");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "{\"@path\":\"a.qbox\",\"pages\":12}\n");

    // A parse error names the file, the line and the column in characters, then shows the line
    // with a caret under the place.
    dir.file("bad.boxql", "select *\n  -- Größe of the file\nwhere \"größe\" = b\n");
    Result bad = boxql({"-f", "bad.boxql"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    // The b is the 17th character of its line but the 19th byte, because ö and ß take two bytes
    // each. The caret is set by characters as well, with 16 spaces before it.
    EXPECT_EQ(bad.err, "bad.boxql:3:17: parse error: expected a value to compare against, "
                       "found `b`; a string literal needs quotes\n"
                       "where \"größe\" = b\n"
                       "                ^\n");
    // A query that ends too early is placed after its last word, not on the empty line after it.
    dir.file("short.boxql", "select @path\nwhere\n\n");
    // The second line is `where`, five characters long, so column 6 is the place right after it.
    EXPECT_TRUE(
        boxql({"-f", "short.boxql"}, dir.path()).err.starts_with("short.boxql:2:6: parse error: "));
    Result piped_bad = boxql({"-f", "-"}, dir.path(), "en", {}, dir / "bad.boxql");
    EXPECT_TRUE(piped_bad.err.starts_with("standard input:3:17: parse error: ")) << piped_bad.err;
}

TEST(BoxqlTool, StreamsEveryMatchPastTheWindowsRowCap) {
    TempFolder dir;
    // The container is built once and its bytes are written 6000 times, which keeps the set-up
    // short.
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 6000; ++i) {
        // Adding 10000 gives the names the same number of digits, so name order is number order
        // and the last row is f15999.
        dir.file("f" + std::to_string(10000 + i) + ".qbox", bytes);
    }
    Result all = boxql({"select @path"}, dir.path());
    EXPECT_EQ(all.status, 0);
    // 6000 rows and the header line, well past the 5000 rows the window would stop at.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 6001);
    EXPECT_TRUE(all.out.ends_with("f15999.qbox\n"));
    EXPECT_EQ(all.err, "6000 rows\n");
    Result limited = boxql({"select @path limit 5500"}, dir.path());
    // Only the query's own limit ends the output early: 5500 rows and the header.
    EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 5501);
    EXPECT_EQ(limited.err, "5500 rows\n");
}

// Under a low descriptor limit (soft and hard) every container is read, by the default readers
// and by many: none is skipped as "Too many open files".
TEST(BoxqlTool, ReadsEveryContainerUnderALowDescriptorLimit) {
    TempFolder dir;
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 400; ++i) {
        dir.file("f" + std::to_string(i % 40) + "/c" + std::to_string(i) + ".qbox", bytes);
    }
    TempFolder io;
    for (const char* jobs : {"", "-j 64"}) {
        // Built by hand because the limit must be set in the shell that starts boxql, which then
        // inherits it. Without -S or -H, ulimit sets both the soft and the hard limit, so the
        // process cannot raise it again. Three of the 12 descriptors are the standard streams, far
        // too few are left for 64 readers with a file each.
        const std::string command =
            "cd " + shell_quoted(dir.str()) + " && ulimit -n 12 && " + shell_quoted(BOXQL_BINARY) +
            " -r " + jobs + " 'select @path' . >/dev/null 2>" + shell_quoted((io / "err").string());
        EXPECT_EQ(std::system(("bash -c " + shell_quoted(command)).c_str()), 0) << jobs;
        // The status line alone: one skipped container would add a notice and lower the count.
        EXPECT_EQ(without_prefixes(slurp(io / "err")), "400 rows\n") << jobs;
    }
}

TEST(BoxqlTool, WritesNoticesAndStatusInTheChosenLanguage) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("size = 'big'"));
    dir.file("b.qbox", "broken");
    Result result = boxql({"select @path where size = 10"}, dir.path(), "de_DE.UTF-8");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "@path\n");
    // Only the frame of the message is translated. The reason stays in English, as do the names of
    // the kinds in the mismatch line below.
    EXPECT_TRUE(result.err.starts_with("b.qbox übersprungen: not a readable ZIP archive"))
        << result.err;
    EXPECT_TRUE(
        result.err.ends_with("size: string in 1 Zeile, integer in der Abfrage; nicht verglichen\n"
                             "0 Zeilen \u00B7 1 übersprungen \u00B7 1 Vergleich über Typgrenzen\n"))
        << result.err;
}

TEST(BoxqlTool, KeysListsEveryPathWithItsKindsThenSkipsAndTheCountOnStandardError) {
    TempFolder dir;
    // The array `part` is listed but not entered, so its key n gives no path. sub/d.qbox is not
    // read without -r, which is why the counts for the first run stop at 3.
    dir.container("a.qbox", tabulet("pages = 3\n\"odd key\" = [1]\n[[part]]\nn = 1"));
    dir.container("b.qbox", tabulet("pages = 'many'"));
    dir.container("c.qbox", tabulet("pages = 4"));
    dir.container("sub/d.qbox", tabulet("deep = true"));
    dir.file("e.qbox", "broken");

    Result text = boxql({"--keys", "."}, dir.path());
    EXPECT_EQ(text.status, 0);
    // Siblings are ordered by the key itself, not by how it is written: "odd key" stands between
    // content and pages, although its opening quote would sort before any letter. For pages the
    // more frequent kind comes first.
    EXPECT_EQ(text.out, "content\ttable 3\n"
                        "content.file\tstring 3\n"
                        "\"odd key\"\tarray 1\n"
                        "pages\tinteger 2, string 1\n"
                        "part\tarray 1\n"
                        "quirebox_version\tstring 3\n");
    EXPECT_TRUE(text.err.starts_with("skipped e.qbox: not a readable ZIP archive")) << text.err;
    EXPECT_TRUE(text.err.ends_with("\n3 Tabulets read\n")) << text.err;

    Result json = boxql({"--keys", "-r", "--json"}, dir.path(), "de_DE.UTF-8");
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"path\":\"\\\"odd key\\\"\",\"kinds\":{\"array\":1}}\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"path\":\"pages\",\"kinds\":{\"integer\":2,\"string\":1}}\n"),
              std::string::npos);
    EXPECT_NE(json.out.find("{\"path\":\"deep\",\"kinds\":{\"boolean\":1}}\n"), std::string::npos);
    EXPECT_TRUE(json.err.starts_with("{\"skipped\":\"e.qbox\",\"reason\":\"not-a-zip\","))
        << json.err;
    // With -r the path `deep` joins the six listed above, which makes 7, and the fourth Tabulet is
    // counted. The language changes the text field alone; names and codes stay the same.
    EXPECT_TRUE(json.err.ends_with("\n{\"status\":\"done\",\"key_paths\":7,\"tabulets\":4,"
                                   "\"skips\":1,\"text\":\"4 Tabulets gelesen\"}\n"))
        << json.err;

    EXPECT_EQ(boxql({"--keys", "gone"}, dir.path()).err,
              "cannot scan gone: No such file or directory\n");
    EXPECT_TRUE(
        boxql({"--keys", "select *", "."}, dir.path()).err.starts_with("--keys takes no query\n"));
    // Either name could be a folder, but --keys takes one at most, so the second makes it a usage
    // error.
    EXPECT_EQ(boxql({"--keys", "a", "b"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"--keys", "--csv"}, dir.path()).status, 2);
    TempFolder empty;
    Result none = boxql({"--keys"}, empty.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "0 Tabulets read\n");
}

TEST(BoxqlTool, EndsQuietlyWhenItsOutputIsClosed) {
    TempFolder dir;
    // 3000 rows with 200 characters of padding come to more than 600,000 bytes, far beyond what a
    // pipe commonly buffers. boxql is therefore still writing when `head` leaves.
    std::string bytes =
        qbox_testing::container(tabulet("pad = '" + std::string(200, 'p') + "'"), "c.txt", "c")
            .bytes();
    for (int i = 0; i < 3000; ++i) {
        dir.file("f" + std::to_string(10000 + i) + ".qbox", bytes);
    }
    Result result = boxql({"select *"}, dir.path(), "en", "head -n 2");
    // Because of pipefail this is 0 only if boxql itself ended with 0, so a reader that goes away
    // does not count as a failure. The empty standard error shows that no status line follows
    // either.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

// Output that was lost is an error, whatever was being written; only a reader that went away
// (above) ends the output quietly.
TEST(BoxqlTool, ReportsOutputItCouldNotWriteWithStatusTwo) {
    TempFolder dir;
    for (int i = 0; i < 8; ++i) {
        dir.container("c" + std::to_string(i) + ".qbox",
                      tabulet("title = 't" + std::to_string(i) + "'"));
    }
    const std::vector<std::string> commands[] = {
        {"select *"},
        {"select title"},
        {"--csv", "select *"},
        {"--json", "select title"},
        {"-l", "select *"},
        {"--keys"},
        {"--help"},
        {"--version"},
        // The header alone, lost on a full disk, is lost output too.
        {"select title limit 0"}};
    // Writing to /dev/full fails with "No space left on device" as a full disk would, and ">&-"
    // starts boxql with its standard output closed.
    const std::pair<std::string_view, std::string_view> outputs[] = {
        {">/dev/full", "cannot write the output: No space left on device\n"},
        {">&-", "cannot write the output: Bad file descriptor\n"},
    };
    for (const auto& args : commands) {
        for (const auto& [redirect, message] : outputs) {
            Result result = boxql_redirected(args, dir.path(), redirect);
            EXPECT_EQ(result.status, 2) << args[0] << " " << redirect;
            // The message must stand alone: a status line after it would report rows that never
            // arrived.
            EXPECT_EQ(result.err, message) << args[0] << " " << redirect;
        }
    }
    // Nothing to write is nothing lost.
    EXPECT_EQ(boxql_redirected({"select * limit 0"}, dir.path(), ">/dev/full").status, 1);
}

// The header lines of `select *` follow the rows alone: a new one right before the row that
// brings a column, the same for every number of readers, however the rows were batched. CSV
// writes one header naming every column, and each record has a field for each.
TEST(BoxqlTool, SelectStarHeadersComeRightBeforeTheRowThatBringsAColumn) {
    TempFolder dir;
    const std::string plain = qbox_testing::container(tabulet("n = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 700; ++i) {
        const std::string name = "c" + std::to_string(1000 + i) + ".qbox";
        // Two rows deep in the scan bring a column each, so that with many readers the batches
        // before and after them differ from run to run while the place of the header must not.
        if (i == 503) {
            dir.container(name, tabulet("n = 2\nlate = 'x'"));
        } else if (i == 640) {
            dir.container(name, tabulet("n = 3\n[later]\ny = \"a,b\""));
        } else {
            dir.file(name, plain);
        }
    }
    Result one = boxql({"-j", "1", "select *"}, dir.path());
    ASSERT_EQ(one.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < one.out.size();) {
        const std::size_t end = one.out.find('\n', at);
        lines.push_back(one.out.substr(at, end - at));
        at = end + 1;
    }
    // 700 rows and three headers: the first one and one for each of the two late columns.
    ASSERT_EQ(lines.size(), 703u);
    EXPECT_EQ(lines[0], "@path\tquirebox_version\tn\tcontent.file");
    EXPECT_EQ(lines[504], "@path\tquirebox_version\tn\tcontent.file\tlate");
    EXPECT_TRUE(lines[505].starts_with("c1503.qbox\t")) << lines[505];
    EXPECT_EQ(lines[503], "c1502.qbox\t1.1\t1\tc.txt");
    EXPECT_EQ(lines[642], "@path\tquirebox_version\tn\tcontent.file\tlate\tlater.y");
    // The row brings later.y but has no `late`, so an empty cell keeps its place. The comma in a,b
    // needs no quotes in tab-separated text, while the CSV below has to quote it.
    EXPECT_EQ(lines[643], "c1640.qbox\t1.1\t3\tc.txt\t\ta,b");
    // A row after the second header has a cell for `late` even when its container lacks the key,
    // hence the tab at the end.
    EXPECT_EQ(lines[641], "c1639.qbox\t1.1\t1\tc.txt\t");

    Result csv_one = boxql({"--csv", "-j", "1", "select *"}, dir.path());
    // The first record already ends with two empty fields, for columns that only show up at rows
    // 503 and 640. That is possible because the rows are held back until the scan has ended.
    EXPECT_TRUE(csv_one.out.starts_with("@path,quirebox_version,n,content.file,late,later.y\r\n"
                                        "c1000.qbox,1.1,1,c.txt,,\r\n"));
    EXPECT_NE(csv_one.out.find("\r\nc1640.qbox,1.1,3,c.txt,,\"a,b\"\r\n"), std::string::npos);
    EXPECT_EQ(std::count(csv_one.out.begin(), csv_one.out.end(), '\n'), 701);
    EXPECT_EQ(csv_one.err, "700 rows\n");
    for (std::string_view jobs : {"2", "8", "32"}) {
        // Each number of jobs runs twice, since the timing of the threads can differ between two
        // runs of the same command.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(boxql({"-j", std::string(jobs), "select *"}, dir.path()).out, one.out)
                << jobs;
            EXPECT_EQ(boxql({"--csv", "-j", std::string(jobs), "select *"}, dir.path()).out,
                      csv_one.out)
                << jobs;
        }
    }
    // Without headers, only the rows are left.
    Result bare = boxql({"--no-header", "select *"}, dir.path());
    EXPECT_EQ(std::count(bare.out.begin(), bare.out.end(), '\n'), 700);
    EXPECT_TRUE(bare.out.starts_with("c1000.qbox\t"));
    Result bare_csv = boxql({"--csv", "--no-header", "select *"}, dir.path());
    // Leaving out the header changes nothing else: the rest equals the full output from its second
    // line on, empty fields included.
    EXPECT_EQ(bare_csv.out, csv_one.out.substr(csv_one.out.find('\n') + 1));
    EXPECT_EQ(boxql({"--no-header", "select n limit 1"}, dir.path()).out, "1\n");
}

// What comes from a Tabulet or a file name reaches a terminal only in visible form: in cells,
// in notices, in messages. CSV keeps its bytes for a program.
TEST(BoxqlTool, WritesControlsVisiblyInCellsAndNotices) {
    TempFolder dir;
    // The title holds terminal control sequences and a direction override, written as TOML escapes
    // so that the real characters are in the value.
    dir.container("a.qbox", tabulet("title = \"\\u001B]0;owned\\u0007\\u001B[2J\\u202E\""));
    dir.file("bad\nname\x1B.qbox", "broken");
    Result tsv = boxql({"select title"}, dir.path());
    // ESC has the short form \e, while BEL and the override have none and are written by their
    // code point.
    EXPECT_EQ(tsv.out, "title\n\\e]0;owned\\u{0007}\\e[2J\\u{202E}\n");
    EXPECT_TRUE(tsv.err.starts_with("skipped bad\\nname\\e.qbox: not a readable ZIP archive"))
        << tsv.err;
    // One notice and the status line. A line break written raw from the file name would make
    // three.
    EXPECT_EQ(std::count(tsv.err.begin(), tsv.err.end(), '\n'), 2) << tsv.err;
    Result csv = boxql({"--csv", "select title"}, dir.path());
    EXPECT_EQ(csv.out, "title\r\n\x1B]0;owned\x07\x1B[2J\u202E\r\n");
    // A query with a control in it is shown visibly under its parse error.
    Result bad = boxql({"select \x1B[2J"}, dir.path());
    // The message names the character by its code and the line below shows it as \e. The caret
    // stands under the backslash, the first of the two characters that now take its place.
    EXPECT_EQ(bad.err, "query:1:8: parse error: unexpected character '\\u{1B}'\n"
                       "select \\e[2J\n"
                       "       ^\n");
    Result tabbed = boxql({"select 'a\\tb',\tx = "}, dir.path());
    // The quoted text in the query holds a backslash and a t and is shown unchanged; the real tab
    // after the comma is one character shown as two. The caret has to move one place further right
    // than the query's own column to stay under the right character.
    EXPECT_EQ(tabbed.err.substr(tabbed.err.find('\n') + 1), "select 'a\\tb',\\tx = \n"
                                                            "                  ^\n");
}

// What a terminal receives from boxql run in `cwd` with its standard output on a pseudo-terminal
// (raw, so that line ends arrive as written); standard error goes nowhere.
std::string on_terminal(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    // cfmakeraw turns off output processing, which would otherwise change "\n" into "\r\n" and
    // hide which line ends boxql wrote.
    termios raw{};
    ::cfmakeraw(&raw);
    int terminal = -1;
    // The child starts with its three standard streams on the new terminal, and the parent gets
    // the other end in `terminal`.
    const pid_t pid = ::forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        // _exit and not exit: the child is a copy of the test program and must neither run its
        // exit handlers nor write out its buffers a second time.
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        ::setenv("GLOSSA_LANG", "en", 1);
        // execv takes pointers to non-const characters but does not write through them. The
        // strings stay alive in the child's copy of `args` until the new program replaces it.
        std::vector<char*> argv{const_cast<char*>(BOXQL_BINARY)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(BOXQL_BINARY, argv.data());
        ::_exit(127);
    }
    std::string out;
    char chunk[4096];
    ssize_t n = 0;
    // On Linux, reading this end fails with EIO once the child has closed the terminal, so a
    // negative result is the normal end here and not a fault to report.
    while ((n = ::read(terminal, chunk, sizeof chunk)) > 0) {
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(terminal);
    // The child is waited for only after its output was read to the end. The other way round, a
    // child blocked on a full terminal buffer would never finish.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Status 0 is demanded, so this helper suits only runs that write at least one row.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return out;
}

TEST(BoxqlTool, WritesCsvVisiblyOnlyToATerminal) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("title = \"\\u001B]0;owned\\u0007, \\u202E\""));
    const std::string raw = "title\r\n\"\x1B]0;owned\x07, \u202E\"\r\n";
    // The same query sent to a file keeps the control bytes, for programs that read the CSV.
    EXPECT_EQ(boxql({"--csv", "select title"}, dir.path()).out, raw);
    EXPECT_EQ(on_terminal({"--csv", "select title"}, dir.path()),
              "title\r\n\"\\e]0;owned\\u{0007}, \\u{202E}\"\r\n");
    // The rows of `select *` are held back and written at the end, and have to go through the same
    // visible form on that path.
    EXPECT_EQ(on_terminal({"--csv", "select *"}, dir.path()),
              "@path,quirebox_version,title,content.file\r\n"
              "a.qbox,1.1,\"\\e]0;owned\\u{0007}, \\u{202E}\",c.txt\r\n");
    EXPECT_EQ(on_terminal({"select title"}, dir.path()),
              "title\n\\e]0;owned\\u{0007}, \\u{202E}\n");
}

TEST(BoxqlTool, ListsMatchingPathsEndedByLineBreaksOrNul) {
    TempFolder dir;
    dir.container("a b.qbox", tabulet("n = 2"));
    dir.container("new\nline.qbox", tabulet("n = 3"));
    dir.container("small.qbox", tabulet("n = 0"));
    dir.file("broken.qbox", "broken");
    Result listed = boxql({"-l", "-0", "select @path where n > 1", dir.str()}, "/");
    EXPECT_EQ(listed.status, 0);
    // The NUL is made with std::string(1, '\0') because a plain literal would end at it. The line
    // break in the second name stays raw: with -0 only a NUL ends a path.
    EXPECT_EQ(listed.out, dir.str() + "/a b.qbox" + std::string(1, '\0') + dir.str() +
                              "/new\nline.qbox" + std::string(1, '\0'));
    // The notices stay, the status line does not.
    EXPECT_TRUE(listed.err.starts_with("skipped broken.qbox: ")) << listed.err;
    // A single line, the notice about broken.qbox.
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1) << listed.err;
    // Paths that xargs -0 can open, with a space and a line break in their names.
    Result sizes = boxql({"--null", "--files-with-matches", "select * where n > 1"}, dir.path(),
                         "en", "xargs -0 wc -c | sort");
    EXPECT_EQ(sizes.status, 0);
    EXPECT_NE(sizes.out.find(" a b.qbox\n"), std::string::npos) << sizes.out;
    // wc prints a total only when it was given more than one file, so both paths arrived whole,
    // the one with the line break too.
    EXPECT_NE(sizes.out.find(" total\n"), std::string::npos) << sizes.out;
    // The folder is the default here, and the path is written without a leading "./". Above, where
    // a folder was given, it is joined to the name.
    EXPECT_EQ(boxql({"-l", "select * where n = 0"}, dir.path()).out, "small.qbox\n");
    Result none = boxql({"-l", "select * where n > 5"}, dir.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    const std::pair<std::vector<std::string>, std::string_view> refused[] = {
        {{"-0", "select *"}, "-0 ends the paths of -l and needs it\n"},
        {{"-l", "--json", "select *"},
         "-l writes paths only and cannot be combined with --json or --csv\n"},
        {{"-l", "--keys"}, "--keys and -l cannot be combined\n"},
        {{"--keys", "--csv"}, "--keys writes no CSV\n"},
    };
    for (const auto& [args, message] : refused) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 2) << args[0];
        // Only the beginning is compared, so text that may follow the sentence plays no part.
        EXPECT_TRUE(result.err.starts_with(message)) << result.err;
    }
}

// With --json a program reads the notices too: one object a line, the reason a stable code,
// paths and texts as valid UTF-8.
TEST(BoxqlTool, WritesJsonNoticesWithReasonCodesAndFailsOnSkipWhenAsked) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 'many'"));
    dir.container("b.qbox", tabulet("pages = 12"));
    // The byte 0xFF cannot occur in UTF-8, so this file name cannot go into JSON as it is.
    dir.file("broken\xFF.qbox", "broken");
    dir.container("t.qbox", "= not toml");
    Result json = boxql({"--json", "select @path where pages > 3"}, dir.path());
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\"@path\":\"b.qbox\"}\n");
    const std::string broken = "broken\uFFFD.qbox";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < json.err.size();) {
        const std::size_t end = json.err.find('\n', at);
        lines.push_back(json.err.substr(at, end - at));
        at = end + 1;
    }
    // Two skipped files, one comparison and the status, in that order. The mismatch line comes
    // after both skips although a.qbox is the first file by name.
    ASSERT_EQ(lines.size(), 4u) << json.err;
    EXPECT_EQ(lines[0], "{\"skipped\":\"" + broken +
                            "\",\"reason\":\"not-a-zip\",\"text\":\"skipped " + broken +
                            ": not a readable ZIP archive: no end of central directory record\"}");
    EXPECT_TRUE(
        lines[1].starts_with("{\"skipped\":\"t.qbox\",\"reason\":\"not-toml\",\"text\":"
                             "\"skipped t.qbox: \\\"quirebox.tabulet.toml\\\" is not a valid "
                             "TOML document"))
        << lines[1];
    EXPECT_EQ(lines[2], "{\"mismatch\":\"pages\",\"found\":\"string\",\"against\":\"integer\","
                        "\"rows\":1,\"text\":\"pages: string in 1 row, integer in the query; not "
                        "matched\"}");
    EXPECT_EQ(lines[3], "{\"status\":\"done\",\"rows\":1,\"skips\":2,\"comparisons\":1,\"text\":"
                        "\"1 row \u00B7 2 skipped \u00B7 1 comparison across types\"}");
    Result failing = boxql({"--fail-on-skip", "select @path where pages > 3"}, dir.path());
    // The row is written as usual and only the status changes: it would be 0 for a row written,
    // and the skipped files make it 2.
    EXPECT_EQ(failing.status, 2);
    EXPECT_EQ(failing.out, "@path\nb.qbox\n");
    EXPECT_EQ(boxql({"--fail-on-skip", "--keys"}, dir.path()).status, 2);
    TempFolder clean;
    clean.container("a.qbox", tabulet());
    // Without a skipped container the option changes nothing.
    EXPECT_EQ(boxql({"--fail-on-skip", "select *"}, clean.path()).status, 0);
}

TEST(BoxqlTool, ReadsAQueryFileUpToItsBoundAndWithoutItsByteOrderMark) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 12"));
    dir.file("bom.boxql", "\xEF\xBB\xBFselect pages\n");
    Result bom = boxql({"-f", "bom.boxql"}, dir.path());
    EXPECT_EQ(bom.status, 0) << bom.err;
    EXPECT_EQ(bom.out, "pages\n12\n");
    // Only one: a second is a character of the query.
    dir.file("boms.boxql", "\xEF\xBB\xBF\xEF\xBB\xBFselect pages\n");
    // The place is 1:1, so the first mark is not counted as a column and the second is met as the
    // first character of the query.
    EXPECT_TRUE(boxql({"-f", "boms.boxql"}, dir.path())
                    .err.starts_with("boms.boxql:1:1: parse error: unexpected character"));
    // An endless file is refused once the bound is read.
    Result endless = boxql({"-f", "/dev/zero"}, dir.path());
    EXPECT_EQ(endless.status, 2);
    // /dev/zero has no end, so that the run ends at all shows that reading stops soon after the
    // bound.
    EXPECT_EQ(endless.err, "cannot read the query from /dev/zero: the query is longer than "
                           "1 MiB (1048576 bytes)\n");
    // "select pages" has 12 characters, so the spaces bring this file to exactly the greatest
    // length allowed. The next one is a single byte longer and is refused.
    dir.file("long.boxql", "select pages" + std::string(boxql::MAX_QUERY_BYTES - 12, ' '));
    EXPECT_EQ(boxql({"-f", "long.boxql"}, dir.path()).status, 0);
    dir.file("longer.boxql", "select pages" + std::string(boxql::MAX_QUERY_BYTES - 11, ' '));
    EXPECT_EQ(boxql({"-f", "longer.boxql"}, dir.path()).status, 2);
}

TEST(BoxqlTool, AnswersTheExampleQueriesOverTheExamplesFolder) {
    std::filesystem::path examples = EXAMPLES_DIR;
    // The folder may be absent where the tests run, and then the test counts as skipped and not as
    // failed.
    if (!std::filesystem::exists(examples / "README.txt")) {
        GTEST_SKIP() << "no examples folder";
    }
    Result urgent = boxql({"select title, pages where tags contains 'urgent'"}, examples);
    EXPECT_EQ(urgent.status, 0);
    // Only these two rows have an array of tags that holds the word. A third container has its
    // tags as a plain string, which gives the notice below instead of a match.
    EXPECT_EQ(urgent.out, "title\tpages\nInvoice 2291\t2\nPlanning meeting\t5\n");
    EXPECT_EQ(urgent.err, "skipped postcard-damaged.qbox: not a readable ZIP archive: no end of "
                          "central directory record\n"
                          "tags: string in 1 row, array in the query; not matched\n"
                          "2 rows \u00B7 1 skipped \u00B7 1 comparison across types\n");

    // Recursive, with a float page count that compares with the integer and a text one that
    // cannot.
    Result pages = boxql({"-r", "--json", "select @path, pages where pages > 4"}, examples);
    EXPECT_EQ(pages.status, 0);
    EXPECT_NE(pages.out.find("{\"@path\":\"archive/tax-return-2019.qbox\",\"pages\":14}\n"),
              std::string::npos);
    // 7.5 is a float and still passes `pages > 4`: integers and floats compare with each other,
    // and only the text value is reported as a mismatch.
    EXPECT_NE(pages.out.find("{\"@path\":\"user-manual.qbox\",\"pages\":7.5}\n"),
              std::string::npos);
    EXPECT_NE(pages.err.find("{\"mismatch\":\"pages\",\"found\":\"string\",\"against\":"
                             "\"integer\",\"rows\":1,\"text\":\"pages: string in 1 row, integer in "
                             "the query; not matched\"}\n"),
              std::string::npos)
        << pages.err;
}

} // namespace

namespace {

// Waits in bash for `file` to hold `lines` lines, for up to ten seconds.
std::string wait_lines(const std::filesystem::path& file, int lines) {
    // 200 tries of 0.05 seconds make the ten seconds. Reading through "<" makes wc print the
    // number without a file name. The loop does not fail when the time runs out: the script goes
    // on, and the comparison of the output shows what was missing.
    return "for i in $(seq 200); do [[ $(wc -l <" + shell_quoted(file.string()) + ") -ge " +
           std::to_string(lines) + " ]] && break; sleep 0.05; done; ";
}

TEST(BoxqlTool, WatchWritesEachChangeAsAJsonLineUntilTheFolderIsGone) {
    TempFolder dir;
    dir.container("watched/a.qbox", tabulet("pages = 1"));
    dir.container("watched/c.qbox", tabulet("pages = 3"));
    dir.container("b.qbox", tabulet("pages = 2"));
    // Only this subfolder is watched. The two output files and the container still to be moved in
    // lie beside it, so writing them causes no events.
    const std::filesystem::path watched = dir / "watched";
    const std::filesystem::path out = dir / "out";
    const std::filesystem::path err = dir / "err";
    // The run's rows, then "live" on standard error; then a container moved in, one rewritten
    // and one removed, each waited for; then the folder goes and boxql ends.
    const std::string script =
        "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG GLOSSA_LANG=en " +
        shell_quoted(BOXQL_BINARY) + " --watch --json 'select pages' " +
        shell_quoted(watched.string()) + " >" + shell_quoted(out.string()) + " 2>" +
        shell_quoted(err.string()) + " & pid=$!; " + wait_lines(err, 2) + "mv " +
        shell_quoted((dir / "b.qbox").string()) + " " + shell_quoted(watched.string()) + "/; " +
        wait_lines(out, 3) + "cp " + shell_quoted((watched / "b.qbox").string()) + " " +
        shell_quoted((watched / "c.qbox").string()) + "; " + wait_lines(out, 4) + "rm " +
        shell_quoted((watched / "a.qbox").string()) + "; " + wait_lines(out, 5) + "rm -r " +
        shell_quoted(watched.string()) + "; wait $pid";
    // Each step waits for the line the step before it causes: 2 on standard error (status and
    // "live"), then 3, 4 and 5 on standard output. Without the waits several changes could fall
    // together and their order would not be fixed.
    const int raw = std::system(("bash -c " + shell_quoted(script)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // The script ends with `wait $pid`, so this is the status of boxql itself after the folder has
    // gone.
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    // c.qbox is overwritten with a copy of b.qbox, so its new row shows 2 instead of 3. The
    // removal has a path only, as there is no row left to show.
    EXPECT_EQ(slurp(out), "{\"pages\":1}\n"
                          "{\"pages\":3}\n"
                          "{\"op\":\"add\",\"path\":\"b.qbox\",\"row\":{\"pages\":2}}\n"
                          "{\"op\":\"change\",\"path\":\"c.qbox\",\"row\":{\"pages\":2}}\n"
                          "{\"op\":\"remove\",\"path\":\"a.qbox\"}\n");
    EXPECT_EQ(slurp(err),
              "{\"status\":\"done\",\"rows\":2,\"skips\":0,\"comparisons\":0,\"text\":\"2 rows\"}\n"
              "{\"watch\":\"live\",\"unwatched\":0,\"text\":\"live\"}\n"
              "{\"watch\":\"folder-removed\",\"unwatched\":0,\"text\":\"not live: the folder was "
              "removed or unmounted\"}\n");
}

TEST(BoxqlTool, WatchRefusesWithoutJsonAndWithTheWalksOwnRules) {
    TempFolder dir;
    // The first two lack --json; the third has it but asks for key paths, which --watch does not
    // follow. All three get the same sentence.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--watch", "select *"},
          std::vector<std::string>{"--watch", "--csv", "select *"},
          std::vector<std::string>{"--watch", "--json", "--keys"}}) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.starts_with(
            "--watch writes changes as JSON lines: it needs --json and a query\n"))
            << result.err;
        EXPECT_EQ(result.out, "");
    }
    // In the first it is -d that is refused, not -r. The second names the same folder twice, which
    // still counts as more than one folder.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--watch", "--json", "-r", "-d", "2", "select *"},
          std::vector<std::string>{"--watch", "--json", "select *", ".", "."}}) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.starts_with("--watch follows one folder's plain walk"))
            << result.err;
    }
}

} // namespace
