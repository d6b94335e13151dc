// A step above the floor: the same line of text as a child of a plain
// window, as every real window holds its controls.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(548, 362);
  QLabel label(QStringLiteral("001A-2B3C-4D5E-5352-5631"), &window);
  window.show();
  return QApplication::exec();
}
