// The real Qt window with fake sources, on the offscreen platform.
#include <QAccessible>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTestEventList>

#include "tests/fake_source.h"
#include "ui/qt/main_frm_qt.h"

using sysid::fakes::FakeSystemSource;
using sysid::ui::TGetLicenseFrm;

class MainFrmQtTest : public QObject {
  Q_OBJECT

 private:
  static FakeSystemSource Machine(int adapters, bool queryFails) {
    FakeSystemSource source;
    source.name = u"SRV1";
    source.openFails = queryFails;
    const std::u16string addresses[] = {u"00:1A:2B:3C:4D:5E", u"AA:BB:CC:DD:EE:FF"};
    for (int i = 0; i < adapters; ++i) source.adapters.push_back(addresses[i]);
    return source;
  }

 private slots:
  void opens_data() {
    QTest::addColumn<int>("adapters");
    QTest::addColumn<bool>("queryFails");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("boxVisible");
    QTest::addColumn<QString>("systemId");
    QTest::addColumn<QString>("status1");

    QTest::newRow("query fails") << 0 << true << 0 << false << ""
                                 << "Error - No Network Adapters were detected in this system !!!";
    QTest::newRow("no adapter") << 0 << false << 1 << false << "SystemIdInvalid" << "";
    QTest::newRow("one adapter") << 1 << false << 2 << false << "001A-2B3C-4D5E-5352-5631" << "";
    QTest::newRow("two adapters") << 2 << false << 3 << true << "" << "";
  }

  void opens() {
    QFETCH(int, adapters);
    QFETCH(bool, queryFails);
    FakeSystemSource source = Machine(adapters, queryFails);
    TGetLicenseFrm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTEST(form.Adapters()->count(), "items");
    QTEST(form.Adapters()->isVisible(), "boxVisible");
    QTEST(form.Label7()->isVisible(), "boxVisible");
    QTEST(form.Adapters()->isEditable(), "boxVisible");  // a shown box takes typing
    QTEST(form.SystemId()->text(), "systemId");
    QFETCH(QString, status1);
    QCOMPARE(form.Status1()->isVisible(), !status1.isEmpty());
    if (!status1.isEmpty()) {
      QCOMPARE(form.Status1()->text(), status1);
      QCOMPARE(form.Status1()->x(), 6);  // widened to the right from its left edge
      QVERIFY(form.Status1()->width() > 71);
    }
    QCOMPARE(form.Adapters()->currentText(), QString());  // no choice until the user picks
    QVERIFY(form.SystemId()->isReadOnly());
    QCOMPARE(form.SystemId()->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(form.size(), QSize(548, 362));
    QCOMPARE(form.metaObject()->className(), "sysid::ui::TGetLicenseFrm");
    QCOMPARE(form.SystemId()->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.SystemId()->font().pixelSize(), 11);
    QCOMPARE(form.Status1()->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.Status1()->font().pixelSize(), 9);
    QVERIFY(form.Status1()->font().bold());
  }

  // The images, made from their PNG files at build time: the icon in each
  // of its sizes, and the logo at its own size.
  void has_its_icon_and_logo() {
    FakeSystemSource source = Machine(1, false);
    TGetLicenseFrm form(source);
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48}) {
      QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }
    const auto* logo = form.findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(logo != nullptr);
    QCOMPARE(logo->pixmap().size(), QSize(168, 101));
    QCOMPARE(logo->size(), QSize(168, 101));
    // Pixel for pixel the PNG files, as Qt decodes them.
    const auto same = [](const QImage& shown, const QString& file) {
      const QImage png = QImage(QStringLiteral(SYSID_RESOURCES_DIR "/") + file)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const QImage image = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      if (png.isNull() || image.size() != png.size()) return false;
      for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
          if (image.pixel(x, y) != png.pixel(x, y)) return false;
        }
      }
      return true;
    };
    QVERIFY(same(logo->pixmap().toImage(), QStringLiteral("logo.png")));
    for (int size : {16, 24, 32, 48}) {
      QVERIFY2(same(form.windowIcon().pixmap(size).toImage(),
                    QStringLiteral("icons/icon-%1.png").arg(size)),
               qPrintable(QString::number(size)));
    }
  }

  void names_each_control_by_its_label() {
    FakeSystemSource source = Machine(2, false);
    TGetLicenseFrm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The System Id field is announced with Label1's text.
    const auto* label1 = form.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label1 != nullptr);
    QVERIFY(label1->text().startsWith(QStringLiteral("Supply this System Id")));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form.SystemId());
    QVERIFY(field != nullptr);
    QCOMPARE(field->text(QAccessible::Name), label1->text());
    QCOMPARE(field->text(QAccessible::Description), label1->text());
    // The adapter box is labelled by Label7.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.Adapters());
    QVERIFY(box != nullptr);
    const auto labels = box->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), form.Label7());
  }

  // An Id wider than the field (a 15-character computer name) is shown from
  // its first group, at opening and after a choice of adapter, and is still
  // selected and copied whole.
  void shows_a_long_id_from_its_start_data() {
    QTest::addColumn<int>("adapters");
    QTest::newRow("one adapter, at opening") << 1;
    QTest::newRow("two adapters, after a choice") << 2;
  }

  void shows_a_long_id_from_its_start() {
    QFETCH(int, adapters);
    FakeSystemSource source = Machine(adapters, false);
    source.name = u"ENGINEERINGWS01";
    TGetLicenseFrm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (adapters > 1) form.Adapters()->setCurrentIndex(1);
    QLineEdit* field = form.SystemId();
    const QString id = field->text();
    QVERIFY2(id.startsWith(QStringLiteral("001A-2B3C-4D5E-")), qPrintable(id));
    QVERIFY2(field->fontMetrics().horizontalAdvance(id) > field->contentsRect().width(),
             "the Id fits the field: nothing to scroll");
    QCOMPARE(field->cursorPosition(), 0);
    // The cursor, at the Id's first character, is drawn before the end of
    // the first group's width: the start is in view.
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(cursor.center().x() >= 0 &&
                 cursor.center().x() < field->fontMetrics().horizontalAdvance(id.left(4)),
             qPrintable(QString::number(cursor.center().x())));
    field->selectAll();
    QCOMPARE(field->selectedText(), id);
  }

  void follows_the_choice_data() {
    QTest::addColumn<QTestEventList>("events");  // on the adapter box, which has the focus
    QTest::addColumn<QString>("systemId");

    QTestEventList emptyEntry;  // down to the entry, on to adapter 1 and back: a change each time
    emptyEntry.addKeyClick(Qt::Key_Down);
    emptyEntry.addKeyClick(Qt::Key_Down);
    emptyEntry.addKeyClick(Qt::Key_Up);
    QTest::newRow("choose the empty entry") << emptyEntry << "5352-5631-";

    QTestEventList adapter2;
    for (int i = 0; i < 3; ++i) adapter2.addKeyClick(Qt::Key_Down);
    QTest::newRow("choose adapter 2") << adapter2 << "AABB-CCDD-EEFF-5352-5631";

    QTestEventList prefix;
    prefix.addKeyClicks(QStringLiteral("aa"));
    QTest::newRow("type a prefix") << prefix << "AABB-CCDD-EEFF-5352-5631";

    QTestEventList noEntry;
    noEntry.addKeyClicks(QStringLiteral("zz"));
    QTest::newRow("type no entry") << noEntry << "SystemIdInvalid";
  }

  void follows_the_choice() {
    QFETCH(QTestEventList, events);
    FakeSystemSource source = Machine(2, false);
    TGetLicenseFrm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Adapters()->setFocus();
    events.simulate(form.Adapters());
    QTEST(form.SystemId()->text(), "systemId");
  }

  // Adapters come and go and the computer is renamed while the window is
  // open. Whatever the user does with the box, the System Id field shows the
  // Id of the entry the box's text names in the list the box was filled
  // with, and the machine is read once.
  void shows_the_id_of_the_entry_in_the_box_while_adapters_change_data() {
    QTest::addColumn<QStringList>("steps");  // "Down", "Up", "Backspace", or "type TEXT"
    QTest::newRow("down through every row and back")
        << QStringList{"Down", "Down", "Down", "Up", "Up"};
    QTest::newRow("type a prefix") << QStringList{"type a", "type a"};
    QTest::newRow("type an address in lower case") << QStringList{"type 00:1a:2b:3c:4d:5e"};
    QTest::newRow("type no entry, erase, choose")
        << QStringList{"type zz", "Backspace", "Backspace", "Down", "Down"};
    QTest::newRow("choose, then type over it") << QStringList{"Down", "Down", "Down", "type 0"};
  }

  void shows_the_id_of_the_entry_in_the_box_while_adapters_change() {
    QFETCH(QStringList, steps);
    // What the window reads when it opens ...
    FakeSystemSource source = Machine(2, false);
    // ... and what any later reading would find: a new adapter first, the
    // second one gone, then none at all.
    source.laterAdapters = {{u"11:22:33:44:55:66", u"00:1A:2B:3C:4D:5E"}, {}};
    // The Id of each entry of the box, by its text in upper case; any other
    // text names no entry.
    const QHash<QString, QString> idOfEntry{
        {QString(), QStringLiteral("5352-5631-")},
        {QStringLiteral("00:1A:2B:3C:4D:5E"), QStringLiteral("001A-2B3C-4D5E-5352-5631")},
        {QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("AABB-CCDD-EEFF-5352-5631")}};

    TGetLicenseFrm form(source);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    source.name = u"RENAMED";
    form.Adapters()->setFocus();
    for (const QString& step : steps) {
      if (step.startsWith(QStringLiteral("type "))) {
        QTest::keyClicks(form.Adapters(), step.mid(5));
      } else {
        const Qt::Key key = step == QStringLiteral("Down")   ? Qt::Key_Down
                            : step == QStringLiteral("Up")   ? Qt::Key_Up
                                                             : Qt::Key_Backspace;
        QTest::keyClick(form.Adapters(), key);
      }
      const QString boxText = form.Adapters()->currentText();
      QVERIFY2(form.SystemId()->text() ==
                   idOfEntry.value(boxText.toUpper(), QStringLiteral("SystemIdInvalid")),
               qPrintable(QStringLiteral("after \"%1\" the box reads \"%2\" and the field \"%3\"")
                              .arg(step, boxText, form.SystemId()->text())));
    }
    QCOMPARE(form.Adapters()->count(), 3);
    QCOMPARE(source.queries, 1);
  }
};

QTEST_MAIN(MainFrmQtTest)
#include "main_frm_qt_test.moc"
