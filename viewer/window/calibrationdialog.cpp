/*
 * Lays out a form over a CalibrationSetting, fills it from the setting handed in, and builds a
 * fresh setting from the widgets when Setting is called. The combo box's index is cast to and from
 * CalibrationKind, so kCalibrationChoices and the enum have to keep the same order. KindChanged
 * runs on a change of that index, and once at the end of construction, to decide which fields can
 * be edited. The reference name goes in through ShowFileName, from the setting or from Browse, and
 * comes out through FileNameIn.
 */
#include "viewer/window/calibrationdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "heightmap/filename.h"
#include "qtglue/text.h"
#include "readers/readertable.h"

namespace rastelo {

namespace {

// Range and decimals come before the value, because a spin box clamps and rounds what it is given:
// under Qt's default of two decimals a value of 0.0125 would be held as 0.01. The parent owns the
// box.
QDoubleSpinBox* Number(const char* name, double minimum, double maximum, int decimals, double value,
                       const char* hint, QWidget* parent) {
  auto* edit = new QDoubleSpinBox(parent);
  edit->setObjectName(name);
  edit->setRange(minimum, maximum);
  edit->setDecimals(decimals);
  edit->setValue(value);
  edit->setToolTip(hint);
  return edit;
}

// The photon files the reference may be: the rows of the reader table whose
// records carry arrival times.
std::vector<FileType> ReferenceTypes() {
  FileType photons{"Photon files", {}};
  for (const ReaderEntry& entry : ReaderTable())
    if (entry.photons) photons.patterns.push_back(std::string("*").append(entry.extension));
  return {photons, {"Alle Dateien *.*", {"*"}}};
}

}  // namespace

CalibrationDialog::CalibrationDialog(const CalibrationSetting& setting, Dialogs& dialogs,
                                     QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName("calibration");
  setWindowTitle("Calibration of the lifetimes");
  auto* grid = new QGridLayout(this);
  auto* about = new QLabel(FromLatin1(kCalibrationHint), this);
  about->setWordWrap(true);
  grid->addWidget(about, 0, 0, 1, 3);

  kind_ = new QComboBox(this);
  kind_->setObjectName("calibrationkind");
  for (std::string_view choice : kCalibrationChoices) kind_->addItem(FromLatin1(choice));
  // Set before the signal is connected further down, so this runs no KindChanged while the other
  // fields are still null.
  kind_->setCurrentIndex(static_cast<int>(setting.kind));
  grid->addWidget(new QLabel("Calibrate with", this), 1, 0);
  grid->addWidget(kind_, 1, 1, 1, 2);

  reference_ = new QLineEdit(this);
  reference_->setObjectName("reference");
  reference_->setToolTip("A photon file of known lifetime, measured on the same set-up");
  reference_->setMinimumWidth(260);
  ShowFileName(*reference_, setting.reference);
  browse_ = new QPushButton("Browse...", this);
  browse_->setObjectName("browsereference");
  grid->addWidget(new QLabel("Reference file", this), 2, 0);
  grid->addWidget(reference_, 2, 1);
  grid->addWidget(browse_, 2, 2);
  lifetime_ = Number("referencelifetime", 0, 1e6, 3, setting.referenceLifetime,
                     "The reference's lifetime in ns; 0 for an instrument response", this);
  grid->addWidget(new QLabel("Its lifetime (ns)", this), 3, 0);
  grid->addWidget(lifetime_, 3, 1);

  phase_ = Number("calibrationphase", -360, 360, 3, setting.phase,
                  "Added to the measured phase, in degrees", this);
  grid->addWidget(new QLabel("Phase (degrees)", this), 4, 0);
  grid->addWidget(phase_, 4, 1);
  // The minimum is the smallest step that four decimals can hold, so the factor can be neither
  // zero nor negative.
  modulation_ = Number("calibrationmodulation", 0.0001, 1e4, 4, setting.modulation,
                       "The measured modulation is multiplied by it", this);
  grid->addWidget(new QLabel("Modulation", this), 5, 0);
  grid->addWidget(modulation_, 5, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 6, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
  // The starting index was set before the connection existed, so the fields are matched to it here
  // by hand.
  KindChanged();
}

// Disabled fields are read too, so switching the kind back and forth loses no entry. Numbers come
// back as the boxes round them: a phase of 12.34567 is returned as 12.346.
CalibrationSetting CalibrationDialog::Setting() const {
  CalibrationSetting setting;
  setting.kind = static_cast<CalibrationKind>(kind_->currentIndex());
  setting.reference = FileNameIn(*reference_);
  setting.referenceLifetime = lifetime_->value();
  setting.phase = phase_->value();
  setting.modulation = modulation_->value();
  return setting;
}

void CalibrationDialog::KindChanged() {
  const auto kind = static_cast<CalibrationKind>(kind_->currentIndex());
  // The casts give the braced list one element type; three different pointer types would not
  // deduce. A kind that is neither Reference nor Given leaves all five fields disabled.
  for (QWidget* field : {static_cast<QWidget*>(reference_), static_cast<QWidget*>(browse_),
                         static_cast<QWidget*>(lifetime_)})
    field->setEnabled(kind == CalibrationKind::Reference);
  phase_->setEnabled(kind == CalibrationKind::Given);
  modulation_->setEnabled(kind == CalibrationKind::Given);
}

void CalibrationDialog::Browse() {
  FileRequest request;
  request.title = "Reference file of known lifetime";
  request.types = ReferenceTypes();
  const std::string current = FileNameIn(*reference_);
  if (!current.empty()) request.folder = SplitName(current).Path;
  const auto chosen = dialogs_.OpenFiles(this, request);
  // A cancelled dialog, or an empty list of files, leaves the present name alone; of several files
  // the first is taken.
  if (chosen && !chosen->empty()) ShowFileName(*reference_, chosen->front());
}

}  // namespace rastelo
