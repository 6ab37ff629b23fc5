// The application object: failures that escape an event reaction become an
// error box with the application title, and the program goes on.
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "core/cp1251.h"
#include "shell/application.h"
#include "stand_in_form.h"

using namespace vertulan;

namespace {
// Shared by main, which hands it to the application, and by the test, which reads what was
// recorded.
test::ScriptedPrompts prompts;
}

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void escapedFailuresAreShown_data();
    void escapedFailuresAreShown();
    void failureTexts();
};

void TestApplication::escapedFailuresAreShown_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("library failure") << 0 << "vector::_M_range_check";
    QTest::newRow("UTF-8 text") << 1 << "Сбой в реакции";
    QTest::newRow("1251 text") << 2 << "Сбой 1251";
    QTest::newRow("no message") << 3 << "";
}

void TestApplication::escapedFailuresAreShown() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    // The recorder outlives a data row, so boxes of the previous row would spoil the count below.
    prompts.shown.clear();
    setApplicationTitle("Вертулан v.1.2.2.2");
    QPushButton button("x");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        // Counted before the throw, so two clicks mean the reaction was entered again after the
        // first failure.
        ++clicks;
        switch (kind) {
        case 0: throw std::out_of_range("vector::_M_range_check");
        case 1: throw std::runtime_error("Сбой в реакции");
        case 2: throw std::runtime_error(W("Сбой 1251"));
        // An int carries no message, yet a box is still expected, with an empty text.
        default: throw 42;
        }
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);  // the program went on
    QCOMPARE(clicks, 2);
    QCOMPARE(prompts.shown.size(), 2);
    QCOMPARE(prompts.shown[0].caption, QString("Вертулан v.1.2.2.2"));
    QCOMPARE(prompts.shown[0].text, text);
    QCOMPARE(prompts.shown[0].icon, Icon::Error);
}

void TestApplication::failureTexts() {
    // A null pointer holds no exception to rethrow, so it has to give an empty text by itself.
    QCOMPARE(failureText(nullptr), QString());
    QCOMPARE(failureText(std::make_exception_ptr(std::logic_error("plain"))), QString("plain"));
    QCOMPARE(failureText(std::make_exception_ptr(3.5)), QString());
}

int main(int argc, char** argv) {
    // QTEST_MAIN would create a standard application object; this main creates the one under test,
    // which must exist before any widget and gets the recorder instead of real boxes.
    Application app(argc, argv, prompts);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
