#include "ui/qt/main_frm_qt.h"

#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QStringView>

#include "ui/qt/images.h"

namespace sysid::ui {
namespace {

QString ToQString(std::u16string_view text) { return QStringView(text).toString(); }

std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

// An image of the window, as a pixmap: its pixels are in the program, made
// from the PNG at build time, so none is decoded (nor any image plugin
// asked for its format) at start.
QPixmap PixmapOf(const images::Image& image) {
  return QPixmap::fromImage(QImage(image.bits, image.width, image.height, image.bytesPerLine,
                                   QImage::Format_ARGB32_Premultiplied));
}

void Place(QWidget* widget, const Bounds& b) { widget->setGeometry(b.left, b.top, b.width, b.height); }

// A label that sizes itself to its caption, keeping its left edge.
QLabel* AutoSizedLabel(QWidget* parent, const Bounds& b, std::u16string_view caption) {
  auto* label = new QLabel(ToQString(caption), parent);
  label->move(b.left, b.top);
  label->adjustSize();
  return label;
}

}  // namespace

TGetLicenseFrm::TGetLicenseFrm(SystemSource& source, QWidget* parent)
    : QDialog(parent), presenter_(*this, source) {
  setWindowTitle(ToQString(kCaption));
  // The small images only: the window manager gets each as it is, and
  // scaling the 256-pixel image for it cost a few milliseconds at start.
  QIcon icon;
  for (const images::Image* image :
       {&images::kIcon16, &images::kIcon24, &images::kIcon32, &images::kIcon48}) {
    icon.addPixmap(PixmapOf(*image));
  }
  setWindowIcon(icon);
  QFont font(ToQString(kFontFace));
  font.setPixelSize(kFontPixels);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  panel1_ = new QFrame(this);
  panel1_->setObjectName(QStringLiteral("Panel1"));
  panel1_->setGeometry(0, 0, kClientWidth, kClientHeight);

  image1_ = new QLabel(panel1_);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setPixmap(PixmapOf(images::kLogo));
  image1_->move(kImage1.left, kImage1.top);
  image1_->adjustSize();

  label7_ = AutoSizedLabel(panel1_, kLabel7, kLabel7Caption);
  label7_->setObjectName(QStringLiteral("Label7"));
  label7_->hide();

  adapters_ = new QComboBox(panel1_);
  adapters_->setObjectName(QStringLiteral("Adapters"));
  Place(adapters_, kAdapters);
  adapters_->hide();  // made editable when it is shown (ShowAdapterChoice)

  label1_ = AutoSizedLabel(panel1_, kLabel1, Label1Caption(SalesEmail()));
  label1_->setObjectName(QStringLiteral("Label1"));

  systemId_ = new QLineEdit(panel1_);
  systemId_->setObjectName(QStringLiteral("SystemId"));
  Place(systemId_, kSystemId);
  systemId_->setReadOnly(true);
  systemId_->setFocusPolicy(Qt::ClickFocus);  // selectable by mouse, skipped by Tab
  // Screen readers name each control by the label above it.
  label7_->setBuddy(adapters_);
  systemId_->setAccessibleName(label1_->text());
  systemId_->setAccessibleDescription(label1_->text());

  status1_ = new QLabel(panel1_);
  status1_->setObjectName(QStringLiteral("Status1"));
  Place(status1_, kStatus1);
  status1_->setAlignment(Qt::AlignCenter);
  QFont statusFont(ToQString(kFontFace));
  statusFont.setPixelSize(kStatus1FontPixels);
  statusFont.setBold(true);
  status1_->setFont(statusFont);
  status1_->hide();

  setTabOrder(adapters_, systemId_);

  // A choice from the list and typing both change the box.
  connect(adapters_, &QComboBox::currentIndexChanged, this, [this] { presenter_.AdaptersChange(); });
  connect(adapters_, &QComboBox::editTextChanged, this, [this] { presenter_.AdaptersChange(); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TGetLicenseFrm::~TGetLicenseFrm() {
  // The controls go with the base class, after this object; their last
  // signals must not reach the handlers.
  adapters_->disconnect(this);
}

void TGetLicenseFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;  // like the form's OnShow, once, before the first paint
    presenter_.FormShow();
  }
}

void TGetLicenseFrm::AppendAdapterItems(const AdapterAddressList& items) {
  const QSignalBlocker block(adapters_);  // filling the box is no user change
  for (const std::u16string& item : items) {
    items_.push_back(item);
    adapters_->addItem(ToQString(item));
  }
  adapters_->setCurrentIndex(-1);
}

int TGetLicenseFrm::AdapterItemCount() const { return adapters_->count(); }

int TGetLicenseFrm::AdapterItemIndex() const {
  return ItemIndexForText(items_, adapters_->currentIndex(), FromQString(adapters_->currentText()));
}

void TGetLicenseFrm::ShowAdapterChoice(bool visible) {
  if (visible && !adapters_->isEditable()) {
    // The box takes typing with inline completion. Its editor and completer
    // are made only for a box that is shown: a machine with one adapter
    // never needs them, and they are 2.5% of the work of opening the window.
    const QSignalBlocker block(adapters_);  // no user change either
    adapters_->setEditable(true);
    adapters_->setInsertPolicy(QComboBox::NoInsert);
    adapters_->completer()->setCompletionMode(QCompleter::InlineCompletion);
    adapters_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  }
  label7_->setVisible(visible);
  adapters_->setVisible(visible);
}

void TGetLicenseFrm::SetSystemIdText(const std::u16string& text) {
  systemId_->setText(ToQString(text));
  // setText leaves the cursor at the end, and the field scrolls there: a
  // long Id would show its last groups only. It is read from its start.
  systemId_->setCursorPosition(0);
}

void TGetLicenseFrm::ShowStatus1(const std::u16string& text) {
  status1_->setText(ToQString(text));
  status1_->adjustSize();  // widens to the right from its left edge
  status1_->show();
}

}  // namespace sysid::ui
