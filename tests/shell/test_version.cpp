// The version record built into the program and its reading by path.
#include <QTest>

#include "shell/version.h"
#include "shell/version_record.h"

using namespace vertulan;

namespace {

// FileVersion stands second among the strings, so a reader has to find it by its key and not by
// its position.
std::vector<std::uint8_t> record(const std::string& version, std::uint16_t language = 0x0419,
                                 std::uint16_t codePage = 0x04E3) {
    VersionRecordFields f;
    f.language = language;
    f.codePage = codePage;
    f.strings = {{"CompanyName", "x"}, {"FileVersion", version}};
    return buildVersionRecord(f);
}

}  // namespace

class TestVersion : public QObject {
    Q_OBJECT
private slots:
    void builtInRecord_data();
    void builtInRecord();
    void recordsOfOtherShapes_data();
    void recordsOfOtherShapes();
    void queryByPath();
};

// Part 0 asks for the whole text and 1 to 4 for its pieces; a number outside that range gives an
// empty text.
void TestVersion::builtInRecord_data() {
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 0 << "1.2.2.2";
    QTest::newRow("first") << 1 << "1";
    QTest::newRow("second") << 2 << "2";
    QTest::newRow("third") << 3 << "2";
    QTest::newRow("fourth") << 4 << "2";
    QTest::newRow("fifth") << 5 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestVersion::builtInRecord() {
    QFETCH(int, part);
    QFETCH(QString, text);
    QCOMPARE(asGet_Version_Part(part), text);
    QCOMPARE(programCaption(), QString("Вертулан v.1.2.2.2"));
}

// Damaged or incomplete records must give an empty text instead of a failure.
void TestVersion::recordsOfOtherShapes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("text");
    auto bytes = [](const std::vector<std::uint8_t>& r) {
        return QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
    };
    const QByteArray good = bytes(record("10.20.30.40"));
    QTest::newRow("second part") << good << 2 << "20";
    // The language and code page differ from the defaults, so the reader has to take them from the
    // record itself.
    QTest::newRow("other translation") << bytes(record("3.4", 0x0409, 0x04B0)) << 0 << "3.4";
    QTest::newRow("two pieces, third asked") << bytes(record("3.4")) << 3 << "";
    QTest::newRow("empty version") << bytes(record("")) << 0 << "";
    QTest::newRow("no record") << QByteArray() << 0 << "";
    QTest::newRow("cut short") << good.left(good.size() / 2) << 0 << "";
    QTest::newRow("garbage") << QByteArray(300, '\xff') << 0 << "";

    // The translation value shortened to two bytes: less than one entry.
    QByteArray shortTranslation = good;
    // Keys are stored as UTF-16, with a zero byte after each ASCII letter. The length 10 is needed
    // because the search text would otherwise end at its first zero.
    const qsizetype at = shortTranslation.indexOf(QByteArray("T\0r\0a\0n\0s", 10));
    QVERIFY(at > 0);
    // Ahead of its key a node has three 16-bit fields: length, value length and type. The value
    // length thus starts four bytes before the "T".
    shortTranslation[at - 4] = 2;  // value length of the Translation node
    QTest::newRow("translation shorter than an entry") << shortTranslation << 0 << "";

    // A record whose string table is keyed by another language than its translation.
    QByteArray otherTable = good;
    // The literal is split because "\04" would be read as one octal escape.
    const qsizetype key = otherTable.indexOf(QByteArray("0\0" "4\0" "1\0" "9\0", 8));
    QVERIFY(key > 0);
    // Two bytes per character, so this turns "0419" into "0219" while the translation still says
    // 0419.
    otherTable[key + 2] = '2';
    QTest::newRow("no table for the translation") << otherTable << 0 << "";
}

void TestVersion::recordsOfOtherShapes() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, part);
    QFETCH(QString, text);
    // The span only points into bytes, which must live until versionPart() returns.
    const std::span<const std::uint8_t> r(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          size_t(bytes.size()));
    QCOMPARE(QString::fromStdString(versionPart(r, part)), text);
}

void TestVersion::queryByPath() {
    VersionRecordFields f;
    f.fileVersion[0] = 1;
    f.fileVersion[1] = 2;
    f.strings = {{"CompanyName", "x"}, {"FileVersion", "1.2"}};
    const auto r = buildVersionRecord(f);
    const auto translation = queryVersionValue(r, "\\VarFileInfo\\Translation");
    QVERIFY(translation);
    // Little-endian 16-bit values: 0x0419 gives 19 04 and 0x04E3 gives E3 04.
    QCOMPARE(*translation, (std::vector<std::uint8_t>{0x19, 0x04, 0xE3, 0x04}));
    const auto fixed = queryVersionValue(r, "\\");
    QVERIFY(fixed);
    QCOMPARE(fixed->size(), size_t(52));
    QCOMPARE((*fixed)[0], std::uint8_t(0xBD));  // the fixed part's signature
    // Minor and major share one little-endian 32-bit value: 0x00010002 is stored as 02 00 01 00,
    // so the minor comes first.
    QCOMPARE((*fixed)[8], std::uint8_t(2));      // minor 2 of 1.2
    QCOMPARE((*fixed)[10], std::uint8_t(1));     // major 1
    const auto company = queryVersionValue(r, "\\StringFileInfo\\041904e3\\CompanyName");
    QVERIFY(company);
    // The text comes back with one byte per character and its ending zero.
    QCOMPARE(*company, (std::vector<std::uint8_t>{'x', 0}));
    QVERIFY(!queryVersionValue(r, "\\StringFileInfo\\041904E3\\Missing"));
    // The translation is a value without children, so a longer path finds nothing.
    QVERIFY(!queryVersionValue(r, "\\VarFileInfo\\Translation\\Deeper"));
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"
