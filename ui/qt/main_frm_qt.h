// The main window with Qt Widgets.
#pragma once

#include <QDialog>

#include "ui/main_frm.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace sysid::ui {

class TGetLicenseFrm final : public QDialog, private MainFrmView {
  Q_OBJECT

 public:
  explicit TGetLicenseFrm(SystemSource& source, QWidget* parent = nullptr);
  ~TGetLicenseFrm() override;

  // The controls, by their names in the layout (for tests).
  QComboBox* Adapters() const { return adapters_; }
  QLineEdit* SystemId() const { return systemId_; }
  QLabel* Status1() const { return status1_; }
  QLabel* Label7() const { return label7_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AppendAdapterItems(const AdapterAddressList& items) override;
  int AdapterItemCount() const override;
  int AdapterItemIndex() const override;
  void ShowAdapterChoice(bool visible) override;
  void SetSystemIdText(const std::u16string& text) override;
  void ShowStatus1(const std::u16string& text) override;

  MainFrmPresenter presenter_;
  AdapterAddressList items_;
  bool shown_ = false;
  QFrame* panel1_;
  QLabel* image1_;
  QLabel* label7_;
  QComboBox* adapters_;
  QLabel* label1_;
  QLineEdit* systemId_;
  QLabel* status1_;
};

}  // namespace sysid::ui
