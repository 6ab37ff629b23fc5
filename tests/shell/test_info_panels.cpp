// The texts of the information buttons, character for character, the boxes
// that show them on the smallest screen, and the two pictures the program draws.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include "core/cp1251.h"
#include "shell/info_texts.h"
#include "shell/pictures.h"
#include "window/message_box.h"

using namespace vertulan;

namespace {

// The expected texts, written out with their line breaks.
const char* const kAboutExpected =
    "Вертулан - имитатор телеметрии устройств в реальном мире." "\n\n"
    "Позволяет создать файлы-имитаторы телеметрии определенного устройства, по заданному разработчиком устройства формату (алгоритму), - не используя данное устройство для получения реальной телеметрии." "\n\n"
    "В результате, например: разработка самого устройства, программ снятия и просмотра его телеметрии - может вестись одновременно." "\n"
    "В конечном итоге, разработчику ПО просмотра телеметрии не нужно ожидать разработчика аппаратуры и разработчика ПО получения реальной телеметрии - что избавляет разработчика от авральных работ перед дедлайном по всему проекту и снимает ответственность при сдаче проекта." "\n\n"
    "Минимальное и оптимальное разрешение экрана для работы - 1280x720. Иначе часть элементов не уместится на экране." "\n"
    "Минимальное количество оперативной памяти 4ГБ." "\n\n"
    "По скорости не оптимизировалась - работать может долго.";

// Line breaks stand as pieces of their own, which the compiler joins to the text before them. The
// "\n\t" that indents a paragraph is therefore at the end of the line above it: whoever moves or
// removes a paragraph has to look at the line before it as well. A new indented paragraph also
// changes the count checked in textsSurviveCp1251.
const char* const kHelpExpected =
    "Создание файла с телеметрией происходит в несколько этапов:" "\n"
    "- согласование формата телеметрии с разработчиками этой телеметрии и его фактическое получение;" "\n"
    "- последовательное занесение формата телеметрии в данную программу как алгоритма генерации файла телеметрии;" "\n"
    "- генерация файла по созданному алгоритму." "\n\n"
    "Занесение формата телеметрии в программу (создание алгоритма) разбито на блоки и происходит в 3 этапа:" "\n"
    "- выбор типа данных в блоке;" "\n"
    "- выбор метода заполнения блока выбранным типом данных." "\n\t"
    "Для чисел: фиксированное значение, последовательность чисел с задаваемым шагом (выставляются пределы возможных значений для их понимания при вводе чисел), произвольное значение необходимое количество раз." "\n\t"
    "Для чисел, кроме Bool, также ''Счётчик'' с задаваемым началом и шагом: при каждом выполнении блока записывается одно значение, начало + шаг * k, где k - число предыдущих выполнений блока во всех проходах всех циклов (номер кадра, время кадра); целые значения переходят через предел своего типа, как счетчик устройства." "\n\t"
    "Счётчику целого типа можно задать ещё модуль и делитель: тогда записывается (начало + шаг * k), делённое нацело на делитель (с округлением вниз) и взятое по модулю (модуль 0 - без модуля, делитель по умолчанию 1); начало и шаг - любые целые числа 64 бит, своему типу должен соответствовать только результат. Так секунды и микросекунды одного времени получаются из одних начала и шага в микросекундах: секунды - делитель 1000000, микросекунды - модуль 1000000. Пустые поля модуля и делителя оставляют запись блока прежней; начало вне пределов типа вводится после модуля или делителя." "\n\t"
    "Для чисел больше одного байта флажок справа от Последовательный перебор задаёт порядок байтов блока: порядок файла, порядок BE (старшим байтом вперёд) или порядок LE (младшим байтом вперёд), каким бы ни был порядок файла; тип блока тогда записывается с окончанием BE или LE." "\n\t"
    "Битовое поле выбирается кнопкой ''Биты N:'' справа от Bool, его ширина N (от 1 до 64 бит) - в поле под ней; тип блока записывается как ''Биты N'', значения - целые от 0 до 2^N - 1 (фиксированное значение, перебор, счётчик, произвольно), подряд идущие битовые поля упаковываются старшим битом вперёд и должны заканчиваться на границе байта; расчётный размер показывается в битах, если он не кратен байту." "\n\t"
    "Для чисел, кроме Bool, также ''Функция'' - сигнал генератора: форма (синус, треугольник, меандр, пила), амплитуда A, смещение C, период T (в выполнениях блока, дробный тоже, не 0), фаза (в градусах) и шум. При k-м выполнении блока (k считается, как у счётчика) записывается C + A * f(t) + шум, где t - дробная часть k / T + фаза / 360; шум - нормальный с заданным стандартным отклонением (0 - без шума) из тех же случайных чисел, что и ''Произвольно'': с --seed он повторяется, без него - начинается от часов в начале создания файла. Целые типы получают ближайшее целое (половина - от нуля). Рядом с полями нарисован один период сигнала." "\n\t"
    "Для целых чисел также ''Контрольная сумма'' и ''Длина'' - поля, вычисляемые по байтам блоков с FROM по TO (номера из ''Блок №'') в том же проходе цикла: контрольная сумма выбранного алгоритма (CRC-16, CRC-32, IP, SUM-8, XOR-8 - из подходящих к размеру типа) или число байтов плюс добавка (может быть отрицательной); поле может стоять до, после или внутри своего диапазона (внутри его собственные байты считаются нулями), диапазон следует за блоками при добавлении, удалении и перемещении блоков." "\n\t"
    "Для текста: необходимая строка необходимое количество раз, произвольный символ необходимое количество раз, добавление номера записи к строке для ее уникализации." "\n\t"
    "Для NULL-терминатора: произвольно необходимое количество раз." "\n\t"
    "Для циклов: открытие (с указанием количества итераций), закрытие;" "\n"
    "- выбор способа обработки блока. Щелчок на блоке алгоритма в списке блоков - автоматически выставляет способ ''Редактирование''." "\n\n"
    "Каждый раз при выборе другого типа данных (как наиболее вероятное действие при создании нового блока) - происходит сброс типа данных, метода заполнения и введенных значений. Это сделано для исключения вмешательства программы в создание блоков алгоритма: пользователь должен настраивать все блоки вручную." "\n\n"
    "Созданные блоки алгоритма:" "\n"
    "- формируют алгоритм создания файла телеметрии;" "\n"
    "- могут быть изменены в своей последовательности." "\n\n"
    "Созданный алгоритм создания файла телеметрии может быть сохранен в файл или загружен из него, распечатан или очищен." "\n\n"
    "При создании файла:" "\n"
    "- возможно задание его свойств, в т.ч. расчет и добавление в начало/конец файла его контрольной суммы (без учета 8 байтов самой контрольной суммы). А также определение поведения NULL-терминатора в конце строк;" "\n"
    "- проверяется количество открытых и закрытых циклов, как их целостность;" "\n"
    "- проверяется корректность записи в файл телеметрии каждого значения, кроме строк.";

// The figures in this text are quoted, not computed, and are compared as characters like the rest.
// Two details are easily lost in an editor: the dash after "шагом 1" is an en dash where the other
// dashes are hyphens, and the text ends with two line breaks. Both are checked again in
// textsSurviveCp1251.
const char* const kDataTypesExpected =
    "Однако среда разработки не содержит функций, позволяющих перетипировать Long Double в AnsiString и обратно. Самописные функции же сталкиваются с неправильным преобразованием больших чисел (в т.ч. из-за научного их представления). Например, предел Unsigned Long Long (18446744073709551615) преобразуется как 18446744073709551620 - то есть, происходит переполнение переменной на 5. В связи с этим, максимум для дробных переменных и части больших целочисленных переменных ограничен вручную до +-9223372036854775808." "\n\n"
    "Есть также проблема математических операций." "\n"
    "Если создать цикл с нулевыми Long Double и Float и прибавлять к ним одинаковые числа - рано или поздно цикл оборвется на условии, когда Long Double перестанет равен Float, - т.е. имеется искажение Float. Если прибавлять по 10.0 - будет Long Double 3355450, но Float 3355448. Если прибавлять по 100.0 - будет 67108900 и 67108896. Если 1.0 - 1677217 и 1677216 (то есть, полное отторжение последнего прибавляемого числа)." "\n"
    "То есть, у Float есть проблема накапливания некоей погрешности, в зависимости от номинала чисел, - когда в конечном итоге математическая операция станет неверной или вообще не выполнится." "\n"
    "Решением при создании телеметрии является отказ от Float в пользу Double, в ущерб скорости работы ПО. Однако если скорость работы критична - нужно производить анализ погрешностей в каждом конкретном случае, во избежание искажения Float и получения неверных результатов." "\n\n"
    "Методы ''Счётчик'' и ''Функция'' погрешность не накапливают: каждое значение вычисляется заново из k и один раз округляется до своего типа, - например, время с шагом 0.001 не уходит и через миллион кадров. Значение, которое тип не вмещает, сообщается как несоответствие типа данных, и блок дальше не записывается." "\n\n"
    "При работе с большими числами в циклах возможен неверный расчет информативного количества байтов в блоке ''Метод заполнения''. Например, размер данных при последовательном переборе с -1208925819614629174706175 по 1208925819614629174706175 с шагом 1 – не поместится ни в один из существующих типов данных." "\n\n";

// Lets a box that is on screen finish what it does then (the queued showing of
// the widgets it adds, its layout requests and the resizes they bring),
// however slowly a busy machine gets to it: events are processed until the
// box and every widget in it have kept their place and size for a few passes.
void settle(QWidget* box) {
    // Snapshot of the pass before. It starts empty while a new snapshot holds at least the box
    // itself, so the first pass never counts as still. A box that is at rest from the start is
    // left after four passes: one to fill this list and three that match it. The limit of 1000
    // passes ends the wait for a box that keeps moving.
    QList<QRect> last;
    for (int pass = 0, still = 0; pass < 1000 && still < 3; ++pass) {
        // Delivers what is already queued, such as layout requests, before the event loop gets its
        // turn, so that one pass carries a change as far as it can.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The box is taken with its frame in screen coordinates, while the widgets below give
        // places relative to their parents. Moving the whole box would not show in theirs, so both
        // are needed. A hidden widget enters as an empty rectangle, which makes its later showing
        // count as a change even if its geometry stays the same.
        QList<QRect> now{box->frameGeometry()};
        for (const QWidget* w : box->findChildren<QWidget*>())
            now << (w->isVisible() ? w->geometry() : QRect());
        // Must come before the new snapshot replaces the old one. A single difference sets the
        // count back to 0, so the three still passes have to follow each other.
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot named with _data fills the table of rows for
// the test of the same name, which then runs once per row. The expected texts above are compared
// first as a whole and then by their delicate places; the boxes and pictures are checked by what
// really appears in them. Q_OBJECT in a source file is why the generated moc file is included at
// the end.
class TestInfoPanels : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void textsSurviveCp1251();
    void boxesFitTheSmallestScreen_data();
    void boxesFitTheSmallestScreen();
    void characterTableGlyphs_data();
    void characterTableGlyphs();
    void characterTableCoversTheWholeCodePage();
    void characterTablePicture();
    void greetingIcon();
};

// The column names and types have to match the QFETCH lines of the test, which finds its values by
// them.
void TestInfoPanels::texts_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("about") << aboutText() << QString::fromUtf8(kAboutExpected);
    QTest::newRow("help") << helpText() << QString::fromUtf8(kHelpExpected);
    QTest::newRow("data types") << dataTypesText() << QString::fromUtf8(kDataTypesExpected);
}

void TestInfoPanels::texts() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestInfoPanels::textsSurviveCp1251() {
    // Every character of the three texts has its 1251 byte; the help text has
    // seven indented lines (the counter's two and the byte order's among them), the data type text ends
    // with a blank line.
    for (const QString& t : {aboutText(), helpText(), dataTypesText()}) {
        // Starts as false, so the check passes only if the conversion itself reports that no
        // character was lost.
        bool lossless = false;
        utf8_to_cp1251(t.toStdString(), &lossless);
        QVERIFY(lossless);
        // Lines end with a bare line feed; a carriage return would mean that Windows line ends had
        // crept into a text.
        QVERIFY(!t.contains(u'\r'));
    }
    // Ten paragraphs are indented by a tab, from the one starting "Для чисел:" to the one starting
    // "Для циклов:". The number has to change together with the help text.
    QCOMPARE(helpText().count("\n\t"), 10);
    // These checks look at the program's texts directly, so they still hold the delicate places
    // when somebody changes a text and its expected copy in the same way: the indent, the doubled
    // single quotes, the closing blank line and the en dash.
    QVERIFY(helpText().contains("\n\tДля чисел:"));
    QVERIFY(helpText().contains("''Редактирование''"));
    QVERIFY(dataTypesText().endsWith("типов данных.\n\n"));
    QVERIFY(dataTypesText().contains(u'\u2013'));  // the en dash
    QVERIFY(aboutText().endsWith("работать может долго."));
}

void TestInfoPanels::boxesFitTheSmallestScreen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("about") << aboutText() << false;
    QTest::newRow("help") << helpText() << true;  // taller than 720 pixels as one box
    QTest::newRow("data types") << dataTypesText() << false;
    // A label left to guess the format would take this for rich text and show a bold word. The
    // test wants the tags and the ampersand back exactly as they were passed.
    QTest::newRow("markup shows as typed") << QString("<b>bold</b> & <i>x</i>") << false;
    // Far more lines than any screen of 720 pixels can show, so this row can only pass through the
    // scrolling form.
    QString lines;
    for (int i = 0; i < 2000; ++i) lines += QString("line %1\n").arg(i);
    QTest::newRow("2000 lines") << lines << true;
}

void TestInfoPanels::boxesFitTheSmallestScreen() {
    // The real box, shown on a screen of 1280 x 720 (see CMakeLists.txt).
    QFETCH(QString, text);
    QFETCH(bool, scrolls);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The places and the expected scrolling hold for this screen size alone. On another platform
    // or screen the rows are skipped instead of failing for the wrong reason.
    if (screen.size() != QSize(1280, 720))
        QSKIP("the test screen is not 1280 x 720");
    // Filled by the timer's function while the box is open and judged after it has closed. A
    // QVERIFY inside that function would return from the function alone, leaving the box open and
    // the test waiting, so it just collects plain values here.
    struct Seen {
        bool reached = false;  // the box is being looked at
        bool found = false;
        QRect box;
        QRect button;  // in the box's coordinates
        bool buttonVisible = false;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool scrollArea = false;
        bool textShown = false;
    } seen;
    MessageBox::reset();
    // Set before the box is shown, because show returns only once the box is closed. The timer
    // fires when the box's own event loop begins to run, and so the function works on the open
    // box.
    QTimer::singleShot(0, [&] {
        // Gives null if there is no modal window yet or it is of another kind. The function then
        // leaves without setting reached, and the rescue timer below ends the wait.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Set before the waiting starts. qWait and settle both process events, so on a slow
        // machine the rescue timer may fire in the middle of them, and this flag keeps it from
        // closing the box under inspection.
        seen.reached = true;
        QTest::qWait(100);
        settle(box);
        seen.found = true;
        // Includes the window's frame, so a title bar pushed off the screen is noticed as well.
        seen.box = box->frameGeometry();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // The button sits inside another widget of the box, so its own position would be relative
        // to that one. mapTo turns it into the box's coordinates, in which it is compared below.
        seen.button = QRect(ok->mapTo(box, QPoint(0, 0)), ok->size());
        seen.buttonVisible = ok->isVisible();
        // All of the text, or a view of it as high as the screen allows that
        // scrolls through all of it.
        const auto* scroll = box->findChild<QScrollArea*>();
        // In the scrolling form the text is the widget inside the scroll area. Otherwise it is the
        // label that QMessageBox creates itself, found by the object name Qt gives it.
        const auto* label = scroll ? qobject_cast<QLabel*>(scroll->widget())
                                   : box->findChild<QLabel*>("qt_msgbox_label");
        seen.text = label->text();
        seen.format = label->textFormat();
        seen.scrollArea = scroll != nullptr;
        // heightForWidth is the height the wrapped text needs at the label's present width, so a
        // smaller label would cut lines off. With a scroll area, the visible part must also be at
        // least 500 pixels high, and the label no wider than that part, so that nobody has to
        // scroll sideways to read a line.
        seen.textShown = label->isVisible() && label->height() >= label->heightForWidth(label->width()) &&
                         (!scroll || (scroll->viewport()->height() >= 500 &&
                                      label->width() <= scroll->viewport()->width()));
        // Closes the box and so lets show return; nothing may use the box or its widgets after
        // this.
        QTest::mouseClick(ok, Qt::LeftButton);  // the button is there to be clicked
    });
    // Without it a box that was missed above would keep the test waiting without end. It is not a
    // single shot: it tries again every three seconds until the box has been reached or is gone,
    // and it dies with the function.
    QTimer rescue;  // closes a box the check above could not reach
    connect(&rescue, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && !seen.reached)
            w->close();
    });
    rescue.start(3000);
    // Blocks until the box is closed by the click or by the rescue timer. The function above has
    // run by then, or seen still holds its starting values.
    MessageBox::show(nullptr, "Справка", text, Icon::Information);
    // Comes first, as the other values mean nothing if the box was never inspected.
    QVERIFY(seen.found);
    QVERIFY2(screen.contains(seen.box), qPrintable(QString("box %1,%2 %3x%4").arg(seen.box.x()).arg(seen.box.y())
                                                       .arg(seen.box.width()).arg(seen.box.height())));
    QVERIFY(seen.buttonVisible);
    QVERIFY(QRect(QPoint(), seen.box.size()).contains(seen.button));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.format, Qt::PlainText);
    // Checked in both directions: a short text put into a scroll area fails just as a long one
    // without it.
    QCOMPARE(seen.scrollArea, scrolls);
    QVERIFY(seen.textShown);
}

void TestInfoPanels::characterTableGlyphs_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("glyph");
    // Picked mostly at the edges where the kind of sign changes: 31 and 32, 126 to 128, 159 and
    // 160, 175 and 176, 223 and 224, 239 and 240. An offset wrong by one in any of these ranges
    // shows up here with its code as the row's name.
    const std::pair<int, char32_t> cases[] = {
        {0, U' '},    {1, U'☺'},    {31, U'▼'},   {32, U' '},   {65, U'A'},   {126, U'~'},
        {127, U'⌂'},  {128, U'А'},  {159, U'Я'},  {160, U'а'},  {175, U'п'},  {176, U'░'},
        {179, U'│'},  {219, U'█'},  {223, U'▀'},  {224, U'р'},  {239, U'я'},  {240, U'Ё'},
        {241, U'ё'},  {242, U'≥'},  {246, U'÷'},  {252, U'ⁿ'},  {254, U'■'},
    };
    for (auto [code, glyph] : cases)
        QTest::addRow("%d", code) << code << uint(glyph);
}

void TestInfoPanels::characterTableGlyphs() {
    QFETCH(int, code);
    QFETCH(uint, glyph);
    QCOMPARE(uint(cp866Glyph(static_cast<unsigned char>(code))), glyph);
}

void TestInfoPanels::characterTableCoversTheWholeCodePage() {
    // Every code against an independent source: the picture symbols of the
    // DOS screen for the control codes, ASCII, and ICU's code page 866 for the
    // upper half, except the signs of the last row, which the table shows in
    // the older DOS layout (≥ ≤ ⌠ ⌡ ÷ ≈ where ICU has Є є Ї ї Ў ў, ⁿ ² where
    // it has № ¤), and 255, a no-break space drawn as an empty frame.
    const QString controls = QStringLiteral(" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
    // Eight codes where the table departs from the decoder. The other codes of the last row, such
    // as 240, 241 and 254, still come from the decoder.
    const QMap<int, QChar> olderSigns{{242, u'≥'}, {243, u'≤'}, {244, u'⌠'}, {245, u'⌡'},
                                      {246, u'÷'}, {247, u'≈'}, {252, u'ⁿ'}, {253, u'²'}};
    QStringDecoder cp866("IBM866");
#ifdef Q_OS_WIN
    // Only on Windows may the decoder be absent. Elsewhere its absence fails the test at the check
    // below, so the comparison can't drop out unnoticed.
    if (!cp866.isValid())
        QSKIP("Qt here has no code page 866 to compare with (no ICU)");
#endif
    QVERIFY(cp866.isValid());
    // The 256 bytes in order, so that the character decoded from a code stands at that code's
    // index.
    QByteArray all;
    for (int code = 0; code < 256; ++code)
        all.append(char(code));
    const QString icu = cp866(all);
    // Guards the indexing below: a byte decoded to two units, or to none, would shift everything
    // behind it.
    QCOMPARE(icu.size(), 256);
    for (int code = 0; code < 256; ++code) {
        const char32_t glyph = cp866Glyph(static_cast<unsigned char>(code));
        // Starts from the decoder's answer and is replaced where the table is drawn differently.
        // Code 0 is covered by the first branch, whose string therefore begins with a space.
        char32_t expected = icu[code].unicode();
        if (code < 32)
            expected = controls[code].unicode();
        else if (code == 127)
            expected = U'⌂';
        else if (olderSigns.contains(code))
            expected = olderSigns[code].unicode();
        else if (code == 255)
            expected = U' ';
        QVERIFY2(glyph == expected, qPrintable(QString("code %1: U+%2, expected U+%3")
                                                   .arg(code)
                                                   .arg(uint(glyph), 4, 16, QChar(u'0'))
                                                   .arg(uint(expected), 4, 16, QChar(u'0'))));
    }
}

void TestInfoPanels::characterTablePicture() {
    const QImage table = characterTableImage();
    // The margins and the grid add up exactly: 28 + 16 * 34 = 572 across and 23 + 16 * 34 = 567
    // down. The cell positions below rest on the same numbers, so a new layout has to change both
    // places.
    QCOMPARE(table.size(), QSize(572, 567));
    QCOMPARE(table.format(), QImage::Format_Indexed8);
    QVERIFY(table.colorCount() <= 16);
    // Something is drawn in every cell: each holds at least its decimal code.
    for (int code = 0; code < 256; ++code) {
        // The code's low four bits give the column, the high four the row. One pixel is left out
        // at the left and top of each 34-pixel step, so 33 remain. Code 255 covers x 539 to 571
        // and y 534 to 566, which ends at the last pixel of the picture.
        const QRect cell(28 + (code % 16) * 34 + 1, 23 + (code / 16) * 34 + 1, 33, 33);
        QSet<QRgb> colours;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                colours.insert(table.pixel(x, y));
        // One colour alone would be bare background; a second one means that something was drawn.
        QVERIFY2(colours.size() >= 2, qPrintable(QString::number(code)));
    }
}

void TestInfoPanels::greetingIcon() {
    // The namespace is needed: inside this class the plain name means the test slot itself, which
    // returns nothing.
    const QImage icon = vertulan::greetingIcon();
    QCOMPARE(icon.size(), QSize(128, 128));
    for (QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)})
        QCOMPARE(icon.pixel(corner), qRgb(255, 255, 0));
    // Counts dark pixels. The yellow background has a grey value of 215, far above the limit of
    // 64, so it is never counted, while the softened edges of letters count only where they are
    // nearly black.
    int black = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            black += qGray(icon.pixel(x, y)) < 64;
    // Two lines of lettering, neither a blank square nor a black one.
    QVERIFY2(black > 500 && black < 128 * 128 / 2, qPrintable(QString::number(black)));
    // Counts the rows with at least one dark pixel. The count of pixels alone would accept a solid
    // bar: five full rows make 640, which is above 500, but they are only five rows here.
    int inkRows = 0;
    for (int y = 0; y < 128; ++y) {
        bool ink = false;
        for (int x = 0; x < 128 && !ink; ++x)
            ink = qGray(icon.pixel(x, y)) < 64;
        inkRows += ink;
    }
    QVERIFY(inkRows > 30);
}

// Creates the application object before the slots run, which the widgets and fonts used above
// depend on.
QTEST_MAIN(TestInfoPanels)
#include "test_info_panels.moc"
