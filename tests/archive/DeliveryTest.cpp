// Where a package may go and how it is handed over: the destination list
// built from mounted filesystems, the sizes each destination offers, the
// recipients rule, the order of the files with the disks asked for, the copy
// onto a medium, and the mail client's command lines.
#include "archive/Delivery.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace qv::archive;
using Type = Destination::Type;

// Calls Delivery's static functions with made-up mounts, paths and addresses and checks their
// results; only the copy test touches real files. destinations turns a mount list and a
// removable-device predicate into the offered targets, and volumeSizes and needsFolder give what
// each target type allows. validRecipients checks an address list. plan orders an index file and
// its numbered .CAB volumes with the disk prompts. mailCommands builds one mail-client command
// line per volume, and copyItem copies one file onto a medium folder.
TEST(DeliveryTest, DestinationsFromMountedFilesystems) {
    qvtest::TempDir dir;
    // The "gone" folder is left out on purpose, to stand for a mount that no longer exists.
    for (const char* d : {"root", "stick", "share", "media/ana/USB", "cd", "ro"}) {
        QDir().mkpath(dir.file(d));
    }
    const QList<MountPoint> mounts{
        {dir.file("root"), "/dev/vda1", "ext4", false},
        {dir.file("stick"), "/dev/sdb1", "vfat", false},
        {dir.file("share"), "server:/export", "nfs4", false},
        {dir.file("media/ana/USB"), "/dev/sdc1", "exfat", false},
        {dir.file("cd"), "/dev/sr0", "iso9660", false},
        {dir.file("ro"), "/dev/vdb1", "ext4", true},
        {"/proc", "proc", "proc", false},
        {"/run", "tmpfs", "tmpfs", false},
        {dir.file("root"), "/dev/vda1", "ext4", false}, // a second mount of one root
        {dir.file("gone"), "/dev/sdd1", "ext4", false}, // no longer there
    };
    // The device flag says removable for sdb only.
    const auto removable = [](const QString& device) { return device == "/dev/sdb1"; };
    // Of the ten mounts, four become drive entries. The optical, read-only, /proc, tmpfs,
    // repeated-root and missing ones are left out, and the e-mail entry comes first when
    // requested.
    const QList<Destination> withMail = Delivery::destinations(true, mounts, removable);
    const QList<Destination> expected{
        {Type::Email, "", "(e-mail)"},
        {Type::Fixed, dir.file("root"), dir.file("root") + " (Fixo)"},
        {Type::Removable, dir.file("stick"), dir.file("stick") + " (Removível)"},
        {Type::Network, dir.file("share"), dir.file("share") + " (Rede)"},
    };
    // The e-mail entry plus four drives makes 5.
    ASSERT_EQ(withMail.size(), 5);
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(withMail[i], expected[i]) << i << " " << withMail[i].text.toStdString();
    }
    // Only a path that starts with "/media/" is taken for a desktop medium.
    EXPECT_EQ(withMail[4].root, dir.file("media/ana/USB"));
    EXPECT_EQ(withMail[4].type, Type::Fixed);
    // Without mail, the fixed root comes first.
    EXPECT_EQ(Delivery::destinations(false, mounts, removable).first().type, Type::Fixed);
}

TEST(DeliveryTest, SizesAndFolderByDestination) {
    // Byte counts use 1024-byte kilobytes: "250 KB" is 250 × 1024 = 256000. Fixed and network
    // targets offer no fixed size.
    const struct {
        Type type;
        QStringList captions;
        QList<qint64> bytes;
    } cases[] = {
        {Type::Removable,
         {"1.44 MB", "2.88 MB", "1.2 MB", "720 KB", "100 MB(ZIP)"},
         {1457664, 2915328, 1213952, 730112, 100431872}},
        {Type::Email, {"250 KB", "500 KB", "1 MB"}, {256000, 512000, 1024000}},
        {Type::Fixed, {}, {}},
        {Type::Network, {}, {}},
    };
    for (const auto& c : cases) {
        const QList<VolumeSize> sizes = Delivery::volumeSizes(c.type);
        ASSERT_EQ(sizes.size(), c.captions.size());
        for (int i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].caption, c.captions[i]);
            EXPECT_EQ(sizes[i].bytes, c.bytes[i]);
        }
    }
    // The second argument is the chosen entry of volumeSizes, or -1 where there is none. For a
    // removable medium, index 4 is the ZIP size and index 0 the first floppy size.
    EXPECT_TRUE(Delivery::needsFolder(Type::Fixed, -1));
    EXPECT_TRUE(Delivery::needsFolder(Type::Network, -1));
    EXPECT_TRUE(Delivery::needsFolder(Type::Removable, 4)) << "a ZIP disk holds folders";
    EXPECT_FALSE(Delivery::needsFolder(Type::Removable, 0));
    EXPECT_FALSE(Delivery::needsFolder(Type::Email, 0));
}

TEST(DeliveryTest, RecipientsRule) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"ana@acme.com.br", true},
        {"ana@acme.com.br;rui@acme.com", true},
        {"an@acme.com", true},
        {"a@acme.com.br", false},  // one character before "@"
        {"@anaacme.com", false},   // "@" first
        {"ana@acme.com.", false},  // ends with "."
        {"ana@.acme.com", false},  // starts with "."
        {"ana@ac.me", false},      // five characters after "@"
        {"ana@acm.me", true},      // six
        {"ana @acme.com", false},  // a blank
        {"anaacme.com.br", false}, // no "@"
        {"ab@cd.ef", false},       // eight characters
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Delivery::validRecipients(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
}

TEST(DeliveryTest, PlanAsksForEachDiskOnARemovableMediumOnly) {
    const QString index = "/tmp/x/WT_991231_.DDT";
    // Three removable volumes give four items. The index and volume 1 share disk 1, so only the
    // index asks for it, and volumes 2 and 3 ask for their own disks. Volume paths drop ".DDT"
    // from the index and add the number and ".CAB".
    const QList<DeliveryItem> disks = Delivery::plan(index, 3, Type::Removable);
    const QList<DeliveryItem> expected{
        {"/tmp/x/WT_991231_.DDT", "1/3", 1},
        {"/tmp/x/WT_991231_1.CAB", "1/3", 0},
        {"/tmp/x/WT_991231_2.CAB", "2/3", 2},
        {"/tmp/x/WT_991231_3.CAB", "3/3", 3},
    };
    ASSERT_EQ(disks.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(disks[i].path, expected[i].path);
        EXPECT_EQ(disks[i].label, expected[i].label);
        EXPECT_EQ(disks[i].askForDisk, expected[i].askForDisk) << i;
    }
    // No other target type ever asks for a disk.
    for (const Type t : {Type::Fixed, Type::Network, Type::Email}) {
        for (const DeliveryItem& item : Delivery::plan(index, 3, t)) {
            EXPECT_EQ(item.askForDisk, 0) << item.path.toStdString();
        }
    }
}

TEST(DeliveryTest, MailCommandsOneMessagePerVolume) {
    // Three volumes give three commands, with "{n/3}" added to the subject and the index attached
    // to the first only. Recipients are split on ";" with blanks trimmed, and the part starting
    // with "-" is dropped.
    const QList<QStringList> cmds = Delivery::mailCommands(
        "/d/Envio/WT_991231_.DDT", 3, "ana@acme.com.br; rui@acme.com;-x", "Pacote", "Segue.");
    ASSERT_EQ(cmds.size(), 3);
    EXPECT_EQ(cmds[0], QStringList({"xdg-email", "--subject", "Pacote{1/3}", "--body", "Segue.",
                                    "--attach", "/d/Envio/WT_991231_.DDT", "--attach",
                                    "/d/Envio/WT_991231_1.CAB", "ana@acme.com.br", "rui@acme.com"}))
        << "a part starting with \"-\" would be an option of the client";
    EXPECT_EQ(cmds[2],
              QStringList({"xdg-email", "--subject", "Pacote{3/3}", "--body", "Segue.", "--attach",
                           "/d/Envio/WT_991231_3.CAB", "ana@acme.com.br", "rui@acme.com"}));
}

// A folder that does not exist gives MediaAbsent, a missing source gives Failed, and a folder
// without write permission gives Failed. No ".part" file may remain after a successful copy.
TEST(DeliveryTest, CopyOntoAMedium) {
    qvtest::TempDir dir;
    const QString from = dir.file("WB_991231_1.CAB");
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300000, 'x'));
    f.close();
    QString why;
    EXPECT_EQ(Delivery::copyItem(from, dir.file("absent"), &why),
              Delivery::CopyResult::MediaAbsent);
    QDir().mkpath(dir.file("disk"));
    // A copy left by a pulled medium is replaced, never taken as the file.
    QFile stale(dir.file("disk/WB_991231_1.CAB"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half");
    stale.close();
    EXPECT_EQ(Delivery::copyItem(from, dir.file("disk"), &why), Delivery::CopyResult::Copied);
    QFile copy(dir.file("disk/WB_991231_1.CAB"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(300000, 'x'));
    EXPECT_FALSE(QFile::exists(dir.file("disk/WB_991231_1.CAB.part")));
    EXPECT_EQ(Delivery::copyItem(dir.file("missing.CAB"), dir.file("disk"), &why),
              Delivery::CopyResult::Failed);
    // Root ignores folder permissions, so the read-only case runs only as another user, and write
    // permission is given back afterwards.
    if (::geteuid() != 0) {
        QFile::setPermissions(dir.file("disk"), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(Delivery::copyItem(from, dir.file("disk"), &why), Delivery::CopyResult::Failed);
        QFile::setPermissions(dir.file("disk"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
