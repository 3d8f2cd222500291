#pragma once
// The control column on the right of the viewer window (as wide as
// kControlColumnWidth of viewer/viewlayout.h): the rotation and
// move panels and the tabs "File", "Light" and "Axis", built from the control
// descriptions of viewer/controls.h. Each widget is named after its control
// ("xdreh", "fakset", ...). What the user does goes to the controller; the
// widgets show what the controller holds after Mirror.

#include <QWidget>
#include <array>
#include <functional>
#include <span>
#include <string_view>

#include "viewer/controls.h"
#include "viewer/viewercontroller.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;

namespace rastelo {

class ControlPanel : public QWidget {
  Q_OBJECT
 public:
  // `afterInput` runs after every user input handed to the controller.
  ControlPanel(ViewerController& viewer, std::function<void()> afterInput, QWidget* parent);

  // Shows the controller's values without raising any change of its own.
  void Mirror(const ViewerControls& controls);

  QPushButton* SaveButton() const { return savebmp_; }
  QPushButton* CalibrateButton() const { return calibrate_; }

 private:
  QWidget* RotationPanel();
  QWidget* MovePanel();
  QWidget* FileTab();
  QWidget* LightTab();
  QWidget* AxisTab();
  QDoubleSpinBox* SpinEdit(Spin spin);
  QComboBox* FontList(const char* name, const char* hint);
  // A list of `items` as wide as its longest item, on its own row under its
  // label: the column is too narrow for both side by side.
  QComboBox* ChoiceList(const char* name, std::span<const std::string_view> items,
                        std::string_view hint, QWidget* parent);
  // Hands one user input to the controller, then lets the window mirror.
  void Input(const std::function<void()>& forward);

  ViewerController& viewer_;
  std::function<void()> afterInput_;
  std::array<QScrollBar*, kAxes> bars_{};
  std::array<QLineEdit*, kAxes> boxes_{};
  std::array<QDoubleSpinBox*, kSpins> spins_{};
  QPushButton* lastfile_ = nullptr;
  QPushButton* nextfile_ = nullptr;
  QPushButton* savebmp_ = nullptr;
  QCheckBox* showtitle_ = nullptr;
  QCheckBox* fullpath_ = nullptr;
  QCheckBox* showlight_ = nullptr;
  QLabel* titelwarn_ = nullptr;
  QComboBox* fonttitle_ = nullptr;
  QComboBox* fontaxis_ = nullptr;
  QComboBox* level_ = nullptr;
  QComboBox* colour_ = nullptr;
  QPushButton* calibrate_ = nullptr;
  QLabel* calibration_ = nullptr;
  QTabWidget* tabs_ = nullptr;
};

}  // namespace rastelo
