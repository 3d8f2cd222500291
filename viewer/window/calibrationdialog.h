#pragma once
// The File tab's "Calibration..." dialog: how the phasors behind the
// lifetime colours are calibrated (viewer/controls.h, CalibrationSetting),
// with a reference file of known lifetime measured on the same set-up, or a
// given phase and modulation. It only gathers the setting; the controller
// checks it and reads the reference (ViewerController::SetCalibration).
// "Browse..." chooses the reference through the window's Dialogs, so that
// tests can answer it.

#include <QDialog>

#include "qtglue/dialogs.h"
#include "viewer/controls.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace rastelo {

class CalibrationDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens with `setting`; the fields of the other kinds keep its values.
  CalibrationDialog(const CalibrationSetting& setting, Dialogs& dialogs, QWidget* parent);

  // What the fields hold now.
  CalibrationSetting Setting() const;

 private:
  // Enables the fields of the kind chosen.
  void KindChanged();
  void Browse();

  Dialogs& dialogs_;
  QComboBox* kind_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QPushButton* browse_ = nullptr;
  QDoubleSpinBox* lifetime_ = nullptr;
  QDoubleSpinBox* phase_ = nullptr;
  QDoubleSpinBox* modulation_ = nullptr;
};

}  // namespace rastelo
