// The toolkit's floor: a bare Qt window that paints one line of text.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("001A-2B3C-4D5E-5352-5631"));
  label.resize(548, 362);
  label.show();
  return QApplication::exec();
}
