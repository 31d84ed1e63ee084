/*
 * Supplies a status-panel recorder and a GoogleTest fixture base for the communication tests.
 * CommFixture::SetUp saves the program-wide timing and installs short waits. It then resets
 * ProgramState with its data path in a temporary folder, closes any open channels and clears the
 * shared comm state. TearDown closes channels again and restores the saved timing, so each test
 * starts and ends with the same globals.
 */
#pragma once

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/StatusPanels.h"
#include "core/ProgramState.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include "support/ServerDatabase.h"

#include <gtest/gtest.h>

namespace qvtest {

// Status panels that remember what was shown.
class RecordingPanels : public qv::StatusPanels {
public:
    // panels keeps only the latest text per key, while history keeps every update as "key=text" in
    // order.
    void setPanel(const QString& key, const QString& text) override {
        panels[key] = text;
        history.append(key + u'=' + text);
    }
    QString panel(const QString& key) const override { return panels.value(key); }
    void beep() override { ++beeps; }
    QHash<QString, QString> panels;
    QStringList history;
    int beeps = 0;
};

// Shrunk timing, a data folder for the log, and a clean program-wide state.
class CommFixture : public BackendTest {
protected:
    void SetUp() override {
        // Saved before being replaced, so TearDown can put the original timing back.
        m_savedTiming = qv::commTiming();
        qv::CommTiming t;
        t.answerTimeoutMs.fill(200);
        t.nativeExtraWaitMs = 50;
        t.nativeLongWaitMs = 30;
        t.busReleasePauseMs = 5;
        t.tcpIdleCloseMs = 30000;
        t.tcpConnectTimeoutMs = 500;
        t.tcpUnreachablePauseMs = 5;
        t.tcpAnswerTimeoutMs = 200;
        t.acceptedAnswerTimeoutMs = 200;
        t.failureReportPauseMs = 1;
        t.clockSetPauseMs = 1;
        t.fileLoadPauseMs = 1;
        t.fileLoadLastPauseMs = 1;
        qv::commTiming() = t;
        qv::ProgramState& st = qv::state();
        st = qv::ProgramState{};
        // The data path points inside the temporary folder, with a trailing slash; log() reads
        // MLOG.TXT from there.
        st.dataPath = m_dir.path() + u'/';
        st.Delay485 = 1;
        st.MeioSel = QStringLiteral("S");
        qv::closeChannels();
        qv::CommState& s = qv::commState();
        s.serial.reset();
        s.serialDevice.clear();
        s.ErroComm = 0;
        s.DescErroComm.clear();
        s.transactionCounter = 0;
        s.TempoResposta = 200;
        s.lastActivity.invalidate();
        s.accepted.clear();
        s.relisten = nullptr;
        s.logLines = 0;
        s.RelogioEquip.clear();
    }
    void TearDown() override {
        qv::closeChannels();
        qv::commState().serial.reset();
        qv::commState().accepted.clear();
        qv::commTiming() = m_savedTiming;
        qv::clearCancelComm();
    }
    // Returns an empty string when the log file does not exist or cannot be opened.
    QString log() const {
        QFile f(m_dir.filePath(QStringLiteral("MLOG.TXT")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir m_dir;
    qv::CommTiming m_savedTiming;
};

} // namespace qvtest
