// The settings file as the command-line tool reads it, against the file Qt writes for the app.
#include "platform/settingsfile/SettingsFile.h"

#include "TestHome.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

using tavrel::SettingsFile;

// QSettings writes the values in INI form and SettingsFile reads them back; it must undo Qt's
// quoting and escaping to return the same strings.
TEST(SettingsFile, ReadsEveryStringAsQtWroteIt) {
    tavrel::testing::TestHome home;
    const std::string path = home.filePath("tavrel.conf");
    // Texts that Qt quotes or escapes in its own ways.
    const std::vector<std::string> values = {
        "default",
        "hw:CARD=PCH,DEV=0",
        "plughw:1,0",
        "a;b=c",
        "  leading and trailing  ",
        "quote \" and backslash \\ inside",
        "tab\there, newline\nthere",
        "@at the start",
        "Müller's mic – ünïcode ✓",
        "https://dav.example.org/remote.php/dav/files/u/Tavrel",
        "",
    };
    {
        // The QSettings object lives only in this block, and sync() plus the status check make
        // sure the file is on disk before it is read.
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        for (std::size_t i = 0; i < values.size(); ++i)
            settings.setValue(QString("key%1").arg(i), QString::fromStdString(values[i]));
        settings.setValue("repeat", true);
        settings.setValue("backupPeriodSeconds", 900);
        settings.setValue("group/inner", "in a group");
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const SettingsFile read = SettingsFile::load(path);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(read.string("key" + std::to_string(i)), values[i]) << values[i];
    // A bool and an int come back as the text Qt stored, not as typed values.
    EXPECT_EQ(read.string("repeat"), "true");
    EXPECT_EQ(read.string("backupPeriodSeconds"), "900");
    // A key inside a group is named with a slash.
    EXPECT_EQ(read.string("group/inner"), "in a group");
    EXPECT_EQ(read.string("missing"), std::nullopt);
    EXPECT_EQ(read.string("missing", "fallback"), "fallback");
    // A file that does not exist loads as empty rather than failing.
    EXPECT_EQ(SettingsFile::load(home.filePath("none.conf")).string("key0"), std::nullopt);
}
