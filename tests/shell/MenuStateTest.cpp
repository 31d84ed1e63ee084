/*
 * Table-driven tests of toolbarStateRule, a function that maps a ToolbarInput to a ToolbarState.
 * The input holds the window kind, the state number situacao, up to two data sources, permissions,
 * filter and focus flags. The helpers build inputs: table and dynaset make a DataSourceInfo from a
 * count, an end-of-file flag and a percent position, differing only in the second flag. window
 * sets the kind, the state and the first source, and decides whether a panel and a grid exist. The
 * tests check which commands are enabled for each kind and state, the panel, grid and caption of
 * record windows, the record pointer's counter and slider numbers, and the separate
 * stateCaptionTextId mapping.
 */
#include "shell/MenuState.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Sets the second DataSourceInfo flag, which dynaset leaves false. Everything else is passed
// through unchanged.
DataSourceInfo table(int count, bool eof = false, double pct = 0.0) {
    return {true, true, count, eof, pct};
}
DataSourceInfo dynaset(int count, bool eof = false, double pct = 0.0) {
    return {true, false, count, eof, pct};
}

// Permissions and filter flags keep the ToolbarInput defaults. Those defaults grant the
// permissions, as the empty-registry case that enables insert shows. Only record windows have a
// panel; record and consultation windows have a grid.
ToolbarInput window(int kind, int s, DataSourceInfo src0) {
    ToolbarInput in;
    in.vgTipo = kind;
    in.situacao = s;
    in.source0 = src0;
    in.hasPainel = kind == KindRecord;
    in.hasGrid = kind == KindRecord || kind == KindConsultation;
    return in;
}

// Expected command states, in toolbar order.
struct Commands {
    // The fields follow toolbar order, so each row of the case table reads left to right like the
    // toolbar.
    bool incluir, modificar, excluir, gravar, cancelar, moves, pesquisa, pointer;
};

struct Case {
    const char* name;
    ToolbarInput in;
    Commands expected;
};

// Overrides the insert, modify and delete permissions that window leaves at their defaults.
ToolbarInput withPermissions(ToolbarInput in, bool ins, bool mod, bool del) {
    in.temInclusao = ins;
    in.temAlteracao = mod;
    in.temExclusao = del;
    return in;
}

} // namespace

TEST(ToolbarStateRule, CommandsForEveryWindowKindAndState) {
    // situacao 1 is browsing, 2 inserting and 3 modifying. Other values, such as 9, act like a
    // busy record window that allows only save and cancel. The pointer and moves appear only with
    // more than one record and while not past the end, as the table(1) and table(25, true) cases
    // show.
    const Case cases[] = {
        {"main window leaves every editing command disabled",
         ToolbarInput{},
         {false, false, false, false, false, false, false, false}},
        {"empty registry enables only insert",
         window(KindRecord, 1, table(0, true)),
         {true, false, false, false, false, false, false, false}},
        {"empty registry without insert permission enables nothing",
         withPermissions(window(KindRecord, 1, table(0, true)), false, true, true),
         {false, false, false, false, false, false, false, false}},
        {"one record: no moves, no pointer",
         window(KindRecord, 1, table(1)),
         {true, true, true, false, false, false, false, false}},
        {"many records in a table: moves but no search",
         window(KindRecord, 1, table(25)),
         {true, true, true, false, false, true, false, true}},
        {"past the end there is no current record",
         window(KindRecord, 1, table(25, true)),
         {true, false, false, false, false, false, false, false}},
        {"permissions withheld",
         withPermissions(window(KindRecord, 1, table(5)), false, false, false),
         {false, false, false, false, false, true, false, true}},
        {"inserting: only save and cancel",
         window(KindRecord, 2, table(5)),
         {false, false, false, true, true, false, false, false}},
        {"modifying: only save and cancel",
         window(KindRecord, 3, table(5)),
         {false, false, false, true, true, false, false, false}},
        {"busy record window: save and cancel",
         window(KindRecord, 9, table(5)),
         {false, false, false, true, true, false, false, false}},
        {"consultation never edits",
         window(KindConsultation, 1, dynaset(25)),
         {false, false, false, false, false, true, true, true}},
        {"consultation in another state still never saves",
         window(KindConsultation, 2, dynaset(25)),
         {false, false, false, false, false, false, false, false}},
        {"consultation with one record",
         window(KindConsultation, 1, dynaset(1)),
         {false, false, false, false, false, false, false, false}},
        {"information window never has a record",
         window(KindInformation, 1, dynaset(25)),
         {false, false, false, false, false, false, false, false}},
        {"unknown kind is treated like the main window",
         window(3, 1, dynaset(25)),
         {false, false, false, false, false, false, false, false}},
    };
    // SCOPED_TRACE adds the case name to any failure message inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolbarState s = toolbarStateRule(c.in);
        EXPECT_EQ(s.incluir, c.expected.incluir);
        EXPECT_EQ(s.modificar, c.expected.modificar);
        EXPECT_EQ(s.excluir, c.expected.excluir);
        EXPECT_EQ(s.gravar, c.expected.gravar);
        EXPECT_EQ(s.cancelar, c.expected.cancelar);
        EXPECT_EQ(s.moves, c.expected.moves);
        EXPECT_EQ(s.pesquisa, c.expected.pesquisa);
        EXPECT_EQ(s.pointerVisible, c.expected.pointer);
        // imprimir is checked in every case and must always be false.
        EXPECT_FALSE(s.imprimir) << "printing is never offered";
        // The state number is passed through unchanged, and browsing is true exactly when it is 1.
        EXPECT_EQ(s.situacao, c.in.situacao);
        EXPECT_EQ(s.browsing, c.in.situacao == 1);
    }
}

TEST(ToolbarStateRule, RecordWindowPanelCaptionAndGrid) {
    // The fields hold the inputs (state, end of file, modify permission, grid browsing, earlier
    // panel state, grid focus) followed by the expected outputs.
    struct PanelCase {
        const char* name;
        int s;
        bool eof;
        bool mayModify;
        bool emBrowse;
        bool painelWas;
        bool activeIsGrid;
        bool painel, write, bounce;
        int captionId;
        bool writeGrid, gridEnabled;
    };
    // The caption ids are 9505 for browsing on the form, 9510 for browsing in the grid, 9515 for
    // inserting, 9520 for modifying and 9525 for anything else. Take "modifying past the end": the
    // panel stays closed, but it was open before, so it is written closed and the active control
    // is bounced.
    const PanelCase cases[] = {
        {"browsing form", 1, false, true, false, false, false, false, false, true, 9505, true,
         true},
        {"browsing grid keeps the grid alone", 1, false, true, true, false, true, false, false,
         false, 9510, false, false},
        {"inserting opens the panel", 2, false, true, false, false, false, true, true, false, 9515,
         true, false},
        {"inserting on an open panel writes nothing", 2, false, true, false, true, false, true,
         false, false, 9515, true, false},
        {"modifying opens the panel", 3, false, true, false, false, false, true, true, false, 9520,
         true, false},
        {"modifying past the end keeps it closed", 3, true, true, false, true, false, false, true,
         true, 9520, true, false},
        {"modifying without permission keeps it closed", 3, false, false, false, false, true, false,
         false, false, 9520, true, false},
        {"busy", 7, false, true, false, true, false, false, true, true, 9525, true, false},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarInput in = window(KindRecord, c.s, table(3, c.eof));
        in.temAlteracao = c.mayModify;
        in.emBrowse = c.emBrowse;
        in.painelEnabled = c.painelWas;
        in.activeControlIsGrid = c.activeIsGrid;
        const ToolbarState s = toolbarStateRule(in);
        EXPECT_EQ(s.painelEnabled, c.painel);
        EXPECT_EQ(s.writePainel, c.write);
        EXPECT_EQ(s.bounceActiveControl, c.bounce);
        EXPECT_EQ(s.captionTextId, c.captionId);
        EXPECT_EQ(s.writeGrid, c.writeGrid);
        // gridEnabled is checked only when writeGrid is set. Otherwise the rule leaves the grid
        // alone and the field carries no expectation.
        if (s.writeGrid) {
            EXPECT_EQ(s.gridEnabled, c.gridEnabled);
        }
    }
}

// Consultation, information and main windows all get caption id 0.
TEST(ToolbarStateRule, OnlyRecordWindowsGetAStateCaption) {
    EXPECT_EQ(toolbarStateRule(window(KindConsultation, 1, dynaset(3))).captionTextId, 0);
    EXPECT_EQ(toolbarStateRule(window(KindInformation, 1, dynaset(3))).captionTextId, 0);
    EXPECT_EQ(toolbarStateRule(ToolbarInput{}).captionTextId, 0);
}

// The expected numbers follow these rules: the counter is "# " plus the record count, the maximum
// is count - 1, the large step is count / 10 in integer division, and the value is count × percent
// / 100 rounded. For example, 25 records at 50% give maximum 24, step 2 and value 12.5, rounded to
// 13.
TEST(ToolbarStateRule, RecordPointerAndCounter) {
    struct PointerCase {
        const char* name;
        ToolbarInput in;
        QString counter;
        int maximum, step, value;
    };
    // With a filter, counting uses the second source: 7 records at 100% give "# 7" and value 7,
    // even though the first source holds 50.
    ToolbarInput filtered = window(KindConsultation, 1, dynaset(50, false, 50.0));
    filtered.temFiltro = true;
    filtered.source1 = dynaset(7, false, 100.0);
    ToolbarInput variant2 = filtered;
    variant2.temFiltro = false;
    // caracteristica 2 without a filter also makes the rule count from the second source.
    variant2.caracteristica = 2;
    // This input has a filter but no second source, so counting falls back to the first: 12 at 25%
    // gives value 3 and step 1.
    ToolbarInput filterWithoutList = window(KindConsultation, 1, dynaset(12, false, 25.0));
    filterWithoutList.temFiltro = true;
    const PointerCase cases[] = {
        {"25 records halfway", window(KindRecord, 1, table(25, false, 50.0)), "# 25", 24, 2, 13},
        {"two records at the start", window(KindRecord, 1, table(2, false, 0.0)), "# 2", 1, 0, 0},
        {"filtered windows count the browsing list", filtered, "# 7", 6, 0, 7},
        {"variant 2 counts the browsing list", variant2, "# 7", 6, 0, 7},
        {"no list to count falls back to the first source", filterWithoutList, "# 12", 11, 1, 3},
        {"large table", window(KindRecord, 1, table(1000, false, 99.9)), "# 1000", 999, 100, 999},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolbarState s = toolbarStateRule(c.in);
        ASSERT_TRUE(s.pointerVisible);
        EXPECT_EQ(s.counterText, c.counter);
        EXPECT_EQ(s.sliderMaximum, c.maximum);
        EXPECT_EQ(s.sliderLargeStep, c.step);
        EXPECT_EQ(s.sliderValue, c.value);
    }
}

TEST(ToolbarStateRule, StateCaptionTexts) {
    // The grid flag changes the caption only while browsing: (2, true) still gives the inserting
    // text. States outside 1 to 3, such as 0 and 4, give 9525.
    EXPECT_EQ(stateCaptionTextId(1, false), 9505);
    EXPECT_EQ(stateCaptionTextId(1, true), 9510);
    EXPECT_EQ(stateCaptionTextId(2, true), 9515);
    EXPECT_EQ(stateCaptionTextId(3, false), 9520);
    EXPECT_EQ(stateCaptionTextId(0, false), 9525);
    EXPECT_EQ(stateCaptionTextId(4, false), 9525);
}
