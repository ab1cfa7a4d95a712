/*
 * Checks the reader of the mode table text: which row it picks for a job, which cells it stores
 * and which inputs it answers with status 768. Each test builds a text, often with Table around
 * one header and its rows, and hands it to Read, which parses it into a new engine on
 * construction. The engine's fields are looked at only where the status is 0. The default job
 * matches kRow, so many cases change one part of the text to see its effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mono_fixtures.h"

namespace {

using namespace monotest;

struct Read {
    EnginePtr engine;
    int status = -1;
    explicit Read(const std::string& text, const Job& job = Job())
    {
        engine = Create(job);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        status = MonoReadModeTable(bytes, Of(engine));
    }
    explicit Read(const std::vector<std::uint8_t>& bytes, const Job& job = Job())
    {
        engine = Create(job);
        status = MonoReadModeTable(bytes, Of(engine));
    }
    const MonoColorEngine& e() const { return Of(engine); }
};

// A table around one header and its rows, with the usual three name lines.
std::string Table(const std::string& version, const std::string& header, const std::string& rows,
                  const std::string& media = "100 P100 P101", const std::string& docTypes = "D0 D1 D2 D3 D4 D5 D6 MONO")
{
    // No line break is added after `rows`, so each row must bring its own. The // line ends them,
    // and the halftone, media and document type names follow in that order.
    return "title " + version + "\r\nskipped line\r\n" + header + "\r\n" + rows + "//\r\nNONE HYB ERR ORD\r\n" + media +
           "\r\n" + docTypes + "\r\n";
}

const std::string kHeader = "CMM-ID INK-ID SMB-ID Halftone media H-RES V-RES DocType subType OUT_BIT ink_set Lacet";
// Cells pair with the names of kHeader by order. MONO is the eighth document type, and P101 counts
// as 101 because the media line opens with the base 100.
const std::string kRow = "20 30 40 HYB P101 720 720 MONO 0 2 K8SET W1x1\r\n";

TEST(MonoModeTable, WriterRoundTrip)
{
    Read r(MonoWriteModeTable(OneRowTable()));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.e().tableVersion, 500);
    EXPECT_EQ(r.e().cmmId, kTagged);
    EXPECT_EQ(r.e().inkId, kBalance);
    EXPECT_EQ(r.e().smbId, kDots);
    EXPECT_STREQ(r.e().inkSetName, "K8SET");
    EXPECT_STREQ(r.e().lacetName, "W1x1");
}

TEST(MonoModeTable, Cases)
{
    // `cmm` and `inkSet` are compared only for status 0, so their values in the 768 cases have no
    // effect.
    struct Case {
        const char* what;
        std::string text;
        int status;
        int cmm;
        const char* inkSet;
    };
    const std::string longName(32, 'x');
    // Several cases sit on either side of a limit: version 499 fails and 500 passes, a logical
    // line of 1023 characters passes and one of 1024 fails. A row with CMM-ID 0 does not end the
    // search, so a later row can still win. The zero byte case states its length, 16, because a
    // string built from the bare literal would stop at that byte.
    const Case cases[] = {
        {"version 500 then more words", Table("//500 more words", kHeader, kRow), 0, 20, "K8SET"},
        {"version 499", Table("//499 more words", kHeader, kRow), 768, 0, ""},
        {"no version line", "no slashes\r\nat all\r\n", 768, 0, ""},
        {"comment continues the row on the next line",
         Table("//500", kHeader, "20 30 40 HYB P101 @ the rest follows\r\n720 720 MONO 0 2 K8SET W1x1\r\n"), 0, 20,
         "K8SET"},
        {"first matching row with CMM-ID 0, second with 20",
         Table("//500", kHeader, "0 31 41 HYB P101 720 720 MONO 0 2 AAA W1x1\r\n" + kRow), 0, 20, "K8SET"},
        {"only a row with CMM-ID 0", Table("//500", kHeader, "0 31 41 HYB P101 720 720 MONO 0 2 AAA W1x1\r\n"), 768, 0,
         "AAA"},
        {"media base 100: the second name is 101", Table("//500", kHeader, kRow, "100 P100 P101"), 0, 20, "K8SET"},
        {"without a base the second name is 1", Table("//500", kHeader, kRow, "P100 P101"), 768, 0, ""},
        {"header without ink_set",
         Table("//500", "CMM-ID INK-ID SMB-ID Halftone media H-RES V-RES DocType subType OUT_BIT Lacet",
               "20 30 40 HYB P101 720 720 MONO 0 2 W1x1\r\n"),
         0, 20, ""},
        {"ink_set not after OUT_BIT",
         Table("//500", "CMM-ID INK-ID SMB-ID Halftone media H-RES V-RES DocType subType ink_set OUT_BIT Lacet",
               "20 30 40 HYB P101 720 720 MONO 0 K8SET 2 W1x1\r\n"),
         768, 0, ""},
        {"cSMB-ID names the dot table",
         Table("//500", "CMM-ID INK-ID cSMB-ID Halftone media H-RES V-RES DocType subType OUT_BIT ink_set Lacet", kRow),
         0, 20, "K8SET"},
        {"fewer than eight document types never match",
         Table("//500", kHeader, "20 30 40 HYB P101 720 720 D6 0 2 K8SET W1x1\r\n", "100 P100 P101",
               "D0 D1 D2 D3 D4 D5 D6"),
         768, 0, ""},
        {"unknown media", Table("//500", kHeader, "20 30 40 HYB P999 720 720 MONO 0 2 K8SET W1x1\r\n"), 768, 0, ""},
        {"unknown halftone", Table("//500", kHeader, "20 30 40 DOT P101 720 720 MONO 0 2 K8SET W1x1\r\n"), 768, 0, ""},
        {"ink_set of 16 characters",
         Table("//500", kHeader, "20 30 40 HYB P101 720 720 MONO 0 2 K8SETK8SETK8SETX W1x1\r\n"), 768, 0, ""},
        {"Lacet of 15 characters",
         Table("//500", kHeader, "20 30 40 HYB P101 720 720 MONO 0 2 K8SET W1x1W1x1W1x1W\r\n"), 0, 20, "K8SET"},
        {"a name of 32 characters", Table("//500", kHeader, kRow, "100 P100 P101 " + longName), 768, 0, ""},
        {"other resolution", Table("//500", kHeader, "20 30 40 HYB P101 720 360 MONO 0 2 K8SET W1x1\r\n"), 768, 0, ""},
        {"other dot bits", Table("//500", kHeader, "20 30 40 HYB P101 720 720 MONO 0 1 K8SET W1x1\r\n"), 768, 0, ""},
        {"cut before the end mark", "t //500\r\nskip\r\n" + kHeader + "\r\n" + kRow, 768, 0, ""},
        {"ends at a zero byte",
         Table("//500", kHeader, std::string("20 30 40 HYB P1\0", 16) + "01 720 720 MONO 0 2 K8SET W1x1\r\n"), 768, 0,
         ""},
        {"logical line of 1024 characters", Table("//500", kHeader, std::string(1024, 'y') + "\r\n" + kRow), 768, 0,
         ""},
        {"logical line of 1023 characters", Table("//500", kHeader, std::string(1023, 'y') + "\r\n" + kRow), 0, 20,
         "K8SET"},
    };
    for (const Case& c : cases) {
        Read r(c.text);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(r.e().cmmId, c.cmm) << c.what;
            EXPECT_STREQ(r.e().inkSetName, c.inkSet) << c.what;
        }
    }
}

// A header without CMM-ID takes the row's first cell as the CMM-ID.
TEST(MonoModeTable, FirstCellIsTheDefaultCmmId)
{
    Job job;
    Read r(Table("//500", "media H-RES V-RES DocType subType OUT_BIT Halftone", "P101 720 720 MONO 0 2 HYB\r\n",
                 "100 P100 P101"),
           job);
    // The first cell is "P101", a cell without digits: CMM-ID 0, no match.
    EXPECT_EQ(r.status, 768);
    // One cell fills two fields here: 33 stands under INK-ID and, being first, is the CMM-ID too.
    // The columns are in another order than in kHeader, so the reader has to go by their names.
    Read numeric(Table("//500", "INK-ID H-RES V-RES DocType subType OUT_BIT Halftone media",
                       "33 720 720 MONO 0 2 HYB P101\r\n"));
    ASSERT_EQ(numeric.status, 0);
    EXPECT_EQ(numeric.e().cmmId, 33);
    EXPECT_EQ(numeric.e().inkId, 33);
}

TEST(MonoModeTable, NameListLimits)
{
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += "H" + std::to_string(i) + " ";
    std::string twelve;
    // HYB takes index 1, its place in Table's list, so the row still finds its halftone in a list
    // of twelve.
    for (int i = 0; i < 12; ++i) twelve += (i == 1 ? std::string("HYB") : "H" + std::to_string(i)) + " ";
    // Puts the text together by hand because Table fixes the halftone line.
    auto withHalftones = [](const std::string& names) {
        return "t //500\r\nskip\r\n" + kHeader + "\r\n" + kRow + "//\r\n" + names +
               "\r\n100 P100 P101\r\nD0 D1 D2 D3 D4 D5 D6 MONO\r\n";
    };
    EXPECT_EQ(Read(withHalftones(twelve)).status, 0);
    EXPECT_EQ(Read(withHalftones(thirteen)).status, 768);
    std::string media = "100";
    for (int i = 0; i < 257; ++i) media += " m";
    EXPECT_EQ(Read(Table("//500", kHeader, kRow, media)).status, 768);
}

// A short row keeps the cells of the previous row.
TEST(MonoModeTable, ShortRowKeepsPreviousCells)
{
    // The first row fits the job but has CMM-ID 0, so the search goes on. The second brings only
    // 21 and 31; 40, W1x1 and the cells that match the job are left from the row before.
    Read r(Table("//500", kHeader, "0 30 40 HYB P101 720 720 MONO 0 2 K8SET W1x1\r\n21 31\r\n"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.e().cmmId, 21);
    EXPECT_EQ(r.e().inkId, 31);
    EXPECT_EQ(r.e().smbId, 40);
    EXPECT_STREQ(r.e().lacetName, "W1x1");
}

// Every cut of a valid table stops inside the chunk with 768.
TEST(MonoModeTable, EveryTruncationAnswers768)
{
    const std::vector<std::uint8_t> full = MonoWriteModeTable(OneRowTable());
    // If the whole table did not pass, a 768 for its cuts would prove nothing.
    ASSERT_EQ(Read(full).status, 0);
    const std::string text(full.begin(), full.end());
    // The loop depends on the writer's end mark being found. The cuts hold 0 to rowsEnd - 1 bytes,
    // so empty input is tried too and the mark itself is not reached.
    const std::size_t rowsEnd = text.find("// end");
    for (std::size_t n = 0; n < rowsEnd; ++n) {
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(Read(cut).status, 768) << n;
    }
}

}  // namespace
