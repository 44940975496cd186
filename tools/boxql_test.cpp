// The boxql tool end to end: real processes on small folders built here, and on examples/.
#include "qbox_testing/zip_builder.hpp"
#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using query_test::tabulet;
using query_test::TempFolder;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string shell_quoted(std::string_view arg) {
    std::string out = "'";
    for (char c : arg) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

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
    TempFolder io;
    std::string command = "cd " + shell_quoted(cwd.string()) +
                          " && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG GLOSSA_LANG=" +
                          std::string(language) + " " + shell_quoted(BOXQL_BINARY);
    for (const std::string& arg : args) {
        command += " " + shell_quoted(arg);
    }
    command += " 2>" + shell_quoted((io / "err").string());
    if (!input.empty()) {
        command += " <" + shell_quoted(input.string());
    }
    if (!pipe_into.empty()) {
        command = "set -o pipefail; " + command + " | " + std::string(pipe_into);
    }
    command += " >" + shell_quoted((io / "out").string());
    int raw = std::system(("bash -c " + shell_quoted(command)).c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(io / "out");
    result.err = slurp(io / "err");
    return result;
}

TEST(BoxqlTool, WritesTabSeparatedRowsWithEscapesThenNoticesAndStatus) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("name = \"tab\\there\"\npages = 12"));
    dir.container("b.qbox", tabulet("name = \"line\\nbreak \\\\ slash\"\npages = 3"));
    dir.container("c.qbox", tabulet("name = 'few'\npages = 'many'"));
    dir.file("d.qbox", "broken");
    Result result =
        boxql({"select @path, name as 'Name', missing where pages > 1", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "@path\tName\tmissing\n"
                          "a.qbox\ttab\\there\t\n"
                          "b.qbox\tline\\nbreak \\\\ slash\t\n");
    EXPECT_EQ(result.err,
              "skipped d.qbox: not a readable ZIP archive: " +
                  result.err.substr(result.err.find("archive: ") + 9,
                                    result.err.find('\n') - (result.err.find("archive: ") + 9)) +
                  "\n"
                  "pages: string in 1 row, integer in the query; not matched\n"
                  "2 rows \u00B7 1 skipped \u00B7 1 comparison across types\n");
}

// A carriage return would rewrite the terminal line and a NUL cuts many tools' input short.
TEST(BoxqlTool, EscapesCarriageReturnAndNulInCellsAndWritesFloatsAsShortestDecimals) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("name = \"over\\rwrite\\u0000cut\"\nf = 1e23\ng = 1e300"));
    Result result = boxql({"select name, f, g", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "name\tf\tg\n"
                          "over\\rwrite\\0cut\t100000000000000000000000\t1" +
                              std::string(300, '0') + "\n");
    Result json = boxql({"--json", "select f", "."}, dir.path());
    EXPECT_EQ(json.out, "{\"f\":100000000000000000000000}\n");
}

TEST(BoxqlTool, SelectStarWritesANewHeaderWhenALaterRowBringsNewColumns) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("x = 1"));
    dir.container("b.qbox", tabulet("x = 2\ny = true"));
    Result result = boxql({"select *", dir.str()}, "/");
    EXPECT_EQ(result.status, 0);
    // Both rows arrive in one batch, so the header already holds every column.
    EXPECT_EQ(result.out, "@path\tquirebox_version\tx\tcontent.file\ty\n"
                          "a.qbox\t1.1\t1\tc.txt\t\n"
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
    EXPECT_EQ(result.out, "{\"i\":-3,\"f\":2.0,\"n\":\"nan\",\"b\":false,"
                          "\"d\":\"1979-05-27T07:32:00Z\",\"s\":\"q\\\"\\u0001\","
                          "\"l\":[1,\"x\",[true]],\"t\":{\"k\":1.5},\"gone\":null,"
                          "\"@path\":\"a.qbox\"}\n");
}

TEST(BoxqlTool, DefaultSourceIsTheFolderArgumentAndFromOverridesIt) {
    TempFolder dir;
    dir.container("top.qbox", tabulet());
    dir.container("sub/inner.qbox", tabulet());
    EXPECT_EQ(boxql({"select @path"}, dir.path()).out, "@path\ntop.qbox\n");
    EXPECT_EQ(boxql({"-r", "select @path"}, dir.path()).out, "@path\nsub/inner.qbox\ntop.qbox\n");
    EXPECT_EQ(boxql({"--recursive", "select @path from 'sub'", dir.str()}, dir.path()).out,
              "@path\ninner.qbox\n");
    EXPECT_EQ(boxql({"select @path from '.' recursive", "/nonexistent"}, dir.path()).out,
              "@path\nsub/inner.qbox\ntop.qbox\n");
}

TEST(BoxqlTool, ExitsWithTwoAndTheWindowsTextWhenAQueryCannotRun) {
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"SELECT *"},
         "parse error at offset 0: keywords are lowercase: write `select`, not "
         "`SELECT`\n"},
        {{"select * where a = b"},
         "parse error at offset 19: expected a value to compare "
         "against, found `b`; a string literal needs quotes\n"},
        {{"select *", "gone"}, "cannot scan gone: No such file or directory\n"},
        {{"select * from 'elsewhere'"}, "cannot scan elsewhere: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Result result = boxql(c.args, dir.path());
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(boxql({}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"--bogus", "select *"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"select *", "a", "b"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"-f"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"-f", "q", "-f", "q"}, dir.path()).status, 2);
    Result unreadable = boxql({"-f", "no-such-query"}, dir.path());
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err,
              "boxql: cannot read the query from no-such-query: No such file or directory\n");
    // The command line is checked whole before the query file is read.
    Result extra = boxql({"--file=no-such-query", "a", "b"}, dir.path());
    EXPECT_EQ(extra.status, 2);
    EXPECT_TRUE(extra.err.starts_with("boxql: unexpected argument b\n")) << extra.err;
    for (auto formats : {std::vector<std::string>{"--json", "--csv"}, {"--csv", "--json"}}) {
        formats.push_back("select *");
        Result both = boxql(formats, dir.path());
        EXPECT_EQ(both.status, 2);
        EXPECT_TRUE(both.err.starts_with("boxql: --json and --csv cannot be combined\n"));
        EXPECT_EQ(both.out, "");
    }
    for (std::string jobs : {"0", "257", "x", "4x", ""}) {
        Result bad = boxql({"-j", jobs, "select *"}, dir.path());
        EXPECT_EQ(bad.status, 2) << jobs;
        EXPECT_TRUE(bad.err.starts_with("boxql: the number of jobs must be 1 to 256")) << bad.err;
    }
    EXPECT_EQ(boxql({"select *", "--jobs"}, dir.path()).status, 2);
    Result help = boxql({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        help.out.starts_with("usage: boxql [-r|--recursive] [--json|--csv] [-j N] QUERY [FOLDER]"));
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
        if (i % 17 == 3) {
            dir.file(name, "broken");
        } else {
            dir.container(name, tabulet("pages = " + std::to_string(i % 11) +
                                        (i % 5 == 0 ? "\nextra = 'only here'" : "")));
        }
    }
    for (std::string text : {"select *", "select @path, pages where pages > 4 or pages = 'x'"}) {
        Result one = boxql({"-r", "-j", "1", text}, dir.path());
        EXPECT_EQ(one.status, 0);
        EXPECT_GT(one.out.size(), 1000u);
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
        Result json_one = boxql({"-r", "--json", "-j", "1", text}, dir.path());
        EXPECT_EQ(boxql({"-r", "--json", text}, dir.path()).out, json_one.out);
    }
}

TEST(BoxqlTool, ExitsWithOneWhenNoRowWasWritten) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 3"));
    for (std::string_view format : {"", "--json", "--csv"}) {
        std::vector<std::string> args{"select @path where pages > 5"};
        if (!format.empty()) {
            args.insert(args.begin(), std::string(format));
        }
        Result none = boxql(args, dir.path());
        EXPECT_EQ(none.status, 1) << format;
        EXPECT_EQ(none.err, "0 rows\n");
    }
    EXPECT_EQ(boxql({"select @path where pages < 5"}, dir.path()).status, 0);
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
    EXPECT_EQ(result.out, "@path,\"the, name\",note,n,tab\r\n"
                          "\"a,1.qbox\",plain,\"say \"\"hi\"\", twice\",1.5,\r\n"
                          "b.qbox,\"two\nlines\",\"cr\rhere\",\"[1, \"\"x\"\"]\",a\tb \\ c\r\n");
    EXPECT_EQ(result.err, "2 rows\n");

    // select *: a new header record before the row that brings new columns, as in the
    // tab-separated output.
    Result star = boxql({"--csv", "select *"}, dir.path());
    EXPECT_EQ(star.status, 0);
    EXPECT_TRUE(star.out.starts_with("@path,quirebox_version,name,note,n,content.file"))
        << star.out;
}

TEST(BoxqlTool, ReadsTheQueryFromAFileOrStandardInput) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 12"));
    dir.container("b.qbox", tabulet("pages = 2"));
    dir.file("query.boxql", "select @path,\n       pages\nwhere pages > 10\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-f", "query.boxql"},
                                                 {"--file", "query.boxql", "."},
                                                 {"--file=query.boxql"}}) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, "@path\tpages\na.qbox\t12\n");
    }
    Result piped = boxql({"--json", "-f", "-", dir.str()}, "/", "en", {}, dir / "query.boxql");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "{\"@path\":\"a.qbox\",\"pages\":12}\n");

    // Offsets of a parse error count from the start of the file.
    dir.file("bad.boxql", "select *\nwhere a = b\n");
    Result bad = boxql({"-f", "bad.boxql"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("parse error at offset 19: ")) << bad.err;
}

TEST(BoxqlTool, StreamsEveryMatchPastTheWindowsRowCap) {
    TempFolder dir;
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 6000; ++i) {
        dir.file("f" + std::to_string(10000 + i) + ".qbox", bytes);
    }
    Result all = boxql({"select @path"}, dir.path());
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 6001);
    EXPECT_TRUE(all.out.ends_with("f15999.qbox\n"));
    EXPECT_EQ(all.err, "6000 rows\n");
    Result limited = boxql({"select @path limit 5500"}, dir.path());
    EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 5501);
    EXPECT_EQ(limited.err, "5500 rows\n");
}

TEST(BoxqlTool, WritesNoticesAndStatusInTheChosenLanguage) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("size = 'big'"));
    dir.file("b.qbox", "broken");
    Result result = boxql({"select @path where size = 10"}, dir.path(), "de_DE.UTF-8");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "@path\n");
    EXPECT_TRUE(result.err.starts_with("b.qbox übersprungen: not a readable ZIP archive"))
        << result.err;
    EXPECT_TRUE(
        result.err.ends_with("size: string in 1 Zeile, integer in der Abfrage; nicht verglichen\n"
                             "0 Zeilen \u00B7 1 übersprungen \u00B7 1 Vergleich über Typgrenzen\n"))
        << result.err;
}

TEST(BoxqlTool, KeysListsEveryPathWithItsKindsThenSkipsAndTheCountOnStandardError) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 3\n\"odd key\" = [1]\n[[part]]\nn = 1"));
    dir.container("b.qbox", tabulet("pages = 'many'"));
    dir.container("c.qbox", tabulet("pages = 4"));
    dir.container("sub/d.qbox", tabulet("deep = true"));
    dir.file("e.qbox", "broken");

    Result text = boxql({"--keys", "."}, dir.path());
    EXPECT_EQ(text.status, 0);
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
    EXPECT_TRUE(json.err.ends_with("\n4 Tabulets gelesen\n")) << json.err;

    EXPECT_EQ(boxql({"--keys", "gone"}, dir.path()).err,
              "cannot scan gone: No such file or directory\n");
    EXPECT_EQ(boxql({"--keys", "a", "b"}, dir.path()).status, 2);
    EXPECT_EQ(boxql({"--keys", "--csv"}, dir.path()).status, 2);
    TempFolder empty;
    Result none = boxql({"--keys"}, empty.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "0 Tabulets read\n");
}

TEST(BoxqlTool, EndsQuietlyWhenItsOutputIsClosed) {
    TempFolder dir;
    std::string bytes =
        qbox_testing::container(tabulet("pad = '" + std::string(200, 'p') + "'"), "c.txt", "c")
            .bytes();
    for (int i = 0; i < 3000; ++i) {
        dir.file("f" + std::to_string(10000 + i) + ".qbox", bytes);
    }
    Result result = boxql({"select *"}, dir.path(), "en", "head -n 2");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

TEST(BoxqlTool, AnswersTheExampleQueriesOverTheExamplesFolder) {
    std::filesystem::path examples = EXAMPLES_DIR;
    if (!std::filesystem::exists(examples / "README.txt")) {
        GTEST_SKIP() << "no examples folder";
    }
    Result urgent = boxql({"select title, pages where tags contains 'urgent'"}, examples);
    EXPECT_EQ(urgent.status, 0);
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
    EXPECT_NE(pages.out.find("{\"@path\":\"user-manual.qbox\",\"pages\":7.5}\n"),
              std::string::npos);
    EXPECT_NE(pages.err.find("pages: string in 1 row, integer in the query; not matched\n"),
              std::string::npos);
}

} // namespace

namespace {

// Waits in bash for `file` to hold `lines` lines, for up to ten seconds.
std::string wait_lines(const std::filesystem::path& file, int lines) {
    return "for i in $(seq 200); do [[ $(wc -l <" + shell_quoted(file.string()) + ") -ge " +
           std::to_string(lines) + " ]] && break; sleep 0.05; done; ";
}

TEST(BoxqlTool, WatchWritesEachChangeAsAJsonLineUntilTheFolderIsGone) {
    TempFolder dir;
    dir.container("watched/a.qbox", tabulet("pages = 1"));
    dir.container("watched/c.qbox", tabulet("pages = 3"));
    dir.container("b.qbox", tabulet("pages = 2"));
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
    const int raw = std::system(("bash -c " + shell_quoted(script)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(slurp(out), "{\"pages\":1}\n"
                          "{\"pages\":3}\n"
                          "{\"op\":\"add\",\"path\":\"b.qbox\",\"row\":{\"pages\":2}}\n"
                          "{\"op\":\"change\",\"path\":\"c.qbox\",\"row\":{\"pages\":2}}\n"
                          "{\"op\":\"remove\",\"path\":\"a.qbox\"}\n");
    EXPECT_EQ(slurp(err), "2 rows\nlive\nnot live: the folder was removed or unmounted\n");
}

TEST(BoxqlTool, WatchRefusesWithoutJson) {
    TempFolder dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--watch", "select *"},
          std::vector<std::string>{"--watch", "--csv", "select *"},
          std::vector<std::string>{"--watch", "--json", "--keys"}}) {
        Result result = boxql(args, dir.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.starts_with(
            "boxql: --watch writes changes as JSON lines: it needs --json and a query\n"))
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
