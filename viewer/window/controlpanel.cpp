/*
 * Builds the column of controls and connects their signals to the ViewerController, keeping no
 * values apart from what the widgets show. A signal goes through Input, which calls the controller
 * and then afterInput_; Mirror carries the controller's values back into the widgets with their
 * signals blocked, so that showing a value is not taken for new input. The panel builders fill
 * bars_, boxes_ and spins_, indexed by Axis and Spin, and all of them have to run before the first
 * Mirror. The save and calibration buttons get no handler here; SaveButton and CalibrateButton
 * hand them out.
 */
#include "viewer/window/controlpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtglue/text.h"
#include "viewer/viewlayout.h"

namespace rastelo {

namespace {

QString Text(std::string_view text) {
  return FromLatin1(text);
}

// A panel in its own background colour.
QWidget* Panel(const char* name, const char* colour, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  // A child widget does not fill its own background by default, so without this the palette colour
  // set below would not show.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, QColor(colour));
  panel->setPalette(palette);
  return panel;
}

QLabel* Label(const char* text, QWidget* parent) {
  return new QLabel(text, parent);
}

}  // namespace

ControlPanel::ControlPanel(ViewerController& viewer, std::function<void()> afterInput,
                           QWidget* parent)
    : QWidget(parent), viewer_(viewer), afterInput_(std::move(afterInput)) {
  setFixedWidth(kControlColumnWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(RotationPanel());
  column->addWidget(MovePanel());
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  // The three tabs side by side in the narrow column, without scroll arrows.
  tabs_->setUsesScrollButtons(false);
  tabs_->tabBar()->setStyleSheet("QTabBar::tab { padding: 3px 5px; }");
  tabs_->addTab(FileTab(), "File");
  tabs_->addTab(LightTab(), "Light");
  // Tooltips are set by tab position, so the 1 here and the 2 below depend on the order of the
  // addTab calls.
  tabs_->setTabToolTip(1, "Light Preferences");
  tabs_->addTab(AxisTab(), "Axis");
  tabs_->setTabToolTip(2, "Axis Preferences");
  tabs_->setCurrentIndex(0);
  // The stretch gives the tabs the height that the two panels above leave over.
  column->addWidget(tabs_, 1);
  // Has to come last, since Mirror dereferences the widgets the builders make. A Spin that has no
  // row in MovePanel, LightTab or AxisTab would leave a null entry in spins_ for it to trip over.
  Mirror(viewer_.Controls());
}

// The forward function is called before this returns and is not kept, which is why callers may
// capture their arguments by reference. The controller is called first, so afterInput_ already
// sees the new state; an empty afterInput_ is skipped.
void ControlPanel::Input(const std::function<void()>& forward) {
  forward();
  if (afterInput_) afterInput_();
}

QWidget* ControlPanel::RotationPanel() {
  QWidget* panel = Panel("Panel1", "#BDC1D2", this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    // One index serves kRotationControls, bars_ and boxes_, so the table's rows must follow the
    // order of Axis.
    const auto i = static_cast<std::size_t>(axis);
    const RotationControl& control = kRotationControls[i];
    auto* bar = new QScrollBar(axis == Axis::X ? Qt::Vertical : Qt::Horizontal, panel);
    bar->setObjectName(Text(control.bar));
    bar->setRange(0, kBarMaximum);
    bar->setPageStep(1);
    bar->setSingleStep(1);
    bar->setToolTip(Text(control.barHint));
    // The signal also fires when code sets the value, not just when the user moves the bar, so
    // Mirror has to block it. It is connected after the range is set, so the setup itself sends
    // nothing.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, axis](int position) { Input([&] { viewer_.MoveBar(axis, position); }); });
    bars_[i] = bar;
    auto* box = new QLineEdit(panel);
    box->setObjectName(Text(control.box));
    box->setToolTip(Text(control.boxHint));
    // The signal comes from the user's typing and not from setText. It comes at each edit, so the
    // controller also gets half-typed text such as a lone "-" or an empty string.
    connect(box, &QLineEdit::textEdited, this, [this, axis](const QString& text) {
      Input([&] { viewer_.EditBox(axis, ToLatin1(text)); });
    });
    // Sent on Enter or when the box loses the focus, so the controller learns that typing has
    // ended apart from the single edits.
    connect(box, &QLineEdit::editingFinished, this,
            [this, axis] { Input([&] { viewer_.FinishBoxEdit(axis); }); });
    boxes_[i] = box;
  }
  // ydreh along the top, xdreh down the right, zdreh along the bottom.
  grid->addWidget(bars_[1], 0, 0, 1, 2);
  grid->addWidget(Label("Object", panel), 1, 0);
  grid->addWidget(Label("rotate", panel), 2, 0);
  grid->addWidget(boxes_[1], 1, 1);
  grid->addWidget(boxes_[0], 2, 1);
  grid->addWidget(boxes_[2], 3, 1);
  // Spans rows 0 to 4 of the third column, beside both horizontal bars, which keep to the first
  // two columns.
  grid->addWidget(bars_[0], 0, 2, 5, 1);
  grid->addWidget(bars_[2], 4, 0, 1, 2);
  return panel;
}

// Makes the box for one Spin and records it in spins_ for Mirror. Call it once for each Spin: a
// second call would replace the pointer, and the first box would no longer be mirrored. The box
// starts as a child of the column and moves to the panel when the caller adds it to that panel's
// layout.
QDoubleSpinBox* ControlPanel::SpinEdit(Spin spin) {
  const SpinEditControl& control = Describe(spin);
  auto* edit = new QDoubleSpinBox(this);
  edit->setObjectName(Text(control.name));
  edit->setDecimals(control.decimals);
  edit->setRange(control.minimum, control.maximum);
  edit->setSingleStep(control.step);
  edit->setToolTip(Text(control.hint));
  // Connected after the range is set, because a range that excludes the starting 0 changes the
  // value: a minimum of 1 would raise it to 1, and that would reach the controller as input.
  connect(edit, &QDoubleSpinBox::valueChanged, this,
          [this, spin](double value) { Input([&] { viewer_.EditSpin(spin, value); }); });
  spins_[static_cast<std::size_t>(spin)] = edit;
  return edit;
}

QWidget* ControlPanel::MovePanel() {
  QWidget* panel = Panel("Panel2", "#C8D9C4", this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  grid->addWidget(Label("Object", panel), 0, 0);
  grid->addWidget(Label("move", panel), 0, 1);
  const std::pair<const char*, Spin> rows[] = {
      {"X", Spin::xmove}, {"Y", Spin::ymove}, {"Z", Spin::zmove}};
  int row = 1;
  for (const auto& [label, spin] : rows) {
    grid->addWidget(Label(label, panel), row, 0);
    // The row is raised here and not at the label, so both share it: X takes row 1, Y row 2 and Z
    // row 3.
    grid->addWidget(SpinEdit(spin), row++, 1);
  }
  return panel;
}

// An item's position in kFontNames is the number the controller receives and Mirror sets. The list
// is filled before the caller connects it, since the first item added moves the index from -1 to 0
// and raises a change.
QComboBox* ControlPanel::FontList(const char* name, const char* hint) {
  auto* list = new QComboBox(this);
  list->setObjectName(name);
  list->setToolTip(hint);
  for (std::string_view font : kFontNames) list->addItem(Text(font));
  return list;
}

QWidget* ControlPanel::FileTab() {
  QWidget* panel = Panel("filetab", "silver", this);
  auto* layout = new QGridLayout(panel);
  layout->setContentsMargins(2, 2, 2, 2);
  lastfile_ = new QPushButton("Last", panel);
  lastfile_->setObjectName("lastfile");
  lastfile_->setToolTip("Back to last Picture (Key: y)");
  connect(lastfile_, &QPushButton::clicked, this,
          [this] { Input([&] { viewer_.LastFileClick(); }); });
  nextfile_ = new QPushButton("Next", panel);
  nextfile_->setObjectName("nextfile");
  nextfile_->setToolTip("Load next Picture (Key: x)");
  connect(nextfile_, &QPushButton::clicked, this,
          [this] { Input([&] { viewer_.NextFileClick(); }); });
  savebmp_ = new QPushButton("Save as BMP", panel);
  savebmp_->setObjectName("savebmp");
  savebmp_->setToolTip("Save Current View as Windows-BMP File");
  showtitle_ = new QCheckBox("Show Title", panel);
  showtitle_->setObjectName("showtitle");
  showtitle_->setToolTip("Show Title of File in the Picture");
  connect(showtitle_, &QCheckBox::toggled, this,
          [this](bool ticked) { Input([&] { viewer_.SetShowTitle(ticked); }); });
  // Starts empty; Mirror fills it with the controller's warning.
  titelwarn_ = new QLabel(panel);
  titelwarn_->setObjectName("titelwarn");
  titelwarn_->setStyleSheet("color: red");
  fullpath_ = new QCheckBox("Show Full Path", panel);
  fullpath_->setObjectName("fullpath");
  fullpath_->setToolTip(
      "Show the File with full path\nwhen the String is too long the Title is hidden.");
  connect(fullpath_, &QCheckBox::toggled, this,
          [this](bool ticked) { Input([&] { viewer_.SetFullPath(ticked); }); });
  fonttitle_ = FontList("fonttitle", "Set the Font of the Title");
  connect(fonttitle_, &QComboBox::currentIndexChanged, this,
          [this](int item) { Input([&] { viewer_.SetFontTitle(item); }); });

  level_ = ChoiceList("level", kLevelNames, kLevelHint, panel);
  connect(level_, &QComboBox::currentIndexChanged, this,
          [this](int item) { Input([&] { viewer_.SetLevel(item); }); });
  colour_ = ChoiceList("colour", kColourChoices, kColourHint, panel);
  connect(colour_, &QComboBox::currentIndexChanged, this,
          [this](int item) { Input([&] { viewer_.SetColour(item); }); });
  calibrate_ = new QPushButton("Calibration...", panel);
  calibrate_->setObjectName("calibrate");
  calibrate_->setToolTip(Text(kCalibrationHint));
  calibration_ = new QLabel(panel);
  calibration_->setObjectName("calibrationtext");

  // Rows close together, so that the lists and the calibration fit under
  // the check boxes at the window's first height.
  layout->setVerticalSpacing(2);
  int row = 0;
  layout->addWidget(lastfile_, row, 0);
  layout->addWidget(nextfile_, row++, 1);
  // The order of this list is the order on screen, from savebmp_ in row 1 to calibration_ in row
  // 11, each across both columns. The element type is spelled out because the pointers are of
  // different classes.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           savebmp_, showtitle_, titelwarn_, fullpath_, fonttitle_, Label("Level", panel), level_,
           Label("Colour", panel), colour_, calibrate_, calibration_})
    layout->addWidget(widget, row++, 0, 1, 2);
  // The row is now 12, an empty one, which takes the spare height and keeps the rows above
  // together.
  layout->setRowStretch(row, 1);
  return panel;
}

QComboBox* ControlPanel::ChoiceList(const char* name, std::span<const std::string_view> items,
                                    std::string_view hint, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  for (const std::string_view item : items) list->addItem(Text(item));
  list->setToolTip(Text(hint));
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Measured after the items are in, since the size hint depends on them; a layout then cannot
  // squeeze the list below its longest item.
  list->setMinimumWidth(list->sizeHint().width());
  return list;
}

QWidget* ControlPanel::LightTab() {
  QWidget* panel = Panel("lightpanel", "#C8C280", this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  showlight_ = new QCheckBox("Show Light", panel);
  showlight_->setObjectName("showlight");
  showlight_->setToolTip("Show Lightsource as an Object");
  connect(showlight_, &QCheckBox::toggled, this,
          [this](bool ticked) { Input([&] { viewer_.SetShowLight(ticked); }); });
  grid->addWidget(showlight_, 0, 0, 1, 2);
  grid->addWidget(Label("Light control", panel), 1, 0, 1, 2);
  const std::pair<const char*, Spin> rows[] = {{"A", Spin::lighta}, {"D", Spin::lightd},
                                               {"S", Spin::lights}, {"X", Spin::lightx},
                                               {"Y", Spin::lighty}, {"Z", Spin::lightz}};
  // Rows 0 and 1 hold the check box and the heading, so the six spin boxes take rows 2 to 7 and
  // the stretch falls on row 8.
  int row = 2;
  for (const auto& [label, spin] : rows) {
    grid->addWidget(Label(label, panel), row, 0);
    grid->addWidget(SpinEdit(spin), row++, 1);
  }
  grid->setRowStretch(row, 1);
  return panel;
}

QWidget* ControlPanel::AxisTab() {
  // The coloured panel sits in a plain page with a stretching spacer below it, so its colour ends
  // near the last row instead of filling the whole tab.
  QWidget* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* panel = Panel("Panel3", "#CCB3B3", page);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  fontaxis_ = FontList("fontaxis", "Set the Font of the Axis");
  connect(fontaxis_, &QComboBox::currentIndexChanged, this,
          [this](int item) { Input([&] { viewer_.SetFontAxis(item); }); });
  grid->addWidget(fontaxis_, 0, 0, 1, 2);
  grid->addWidget(Label("Position of Scale", panel), 1, 0, 1, 2);
  const std::pair<const char*, Spin> rows[] = {
      {"X", Spin::xaxpos}, {"Y", Spin::yaxpos}, {"Z", Spin::zaxpos}, {"Z-Scale", Spin::fakset}};
  int row = 2;
  for (const auto& [label, spin] : rows) {
    grid->addWidget(Label(label, panel), row, 0);
    grid->addWidget(SpinEdit(spin), row++, 1);
  }
  layout->addWidget(panel);
  QWidget* spacer = new QWidget(page);  // Panel5
  spacer->setObjectName("Panel5");
  layout->addWidget(spacer, 1);
  return page;
}

// Without the blockers, setting a value would run Input and call the controller again from inside
// its own update. They also keep rounding out of the controller: a 0.126 shown as 0.13 by a box of
// two decimals stays 0.126 there.
void ControlPanel::Mirror(const ViewerControls& c) {
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    const auto i = static_cast<std::size_t>(axis);
    const QSignalBlocker barQuiet(bars_[i]), boxQuiet(boxes_[i]);
    bars_[i]->setValue(c.Bar(axis));
    const QString box = Text(c.Box(axis));
    // Setting even the same text would move the cursor to the end and drop the selection, which
    // would disturb someone typing in the box.
    if (boxes_[i]->text() != box) boxes_[i]->setText(box);
  }
  for (std::size_t i = 0; i < kSpins; ++i) {
    const QSignalBlocker quiet(spins_[i]);
    spins_[i]->setValue(c.spin[i]);
  }
  // These blockers last to the end of the function, so they cover all the setters below.
  const QSignalBlocker q1(showtitle_), q2(fullpath_), q3(showlight_), q4(fonttitle_), q5(fontaxis_),
      q6(level_), q7(colour_);
  level_->setCurrentIndex(c.level);
  colour_->setCurrentIndex(c.colour);
  showtitle_->setChecked(c.showtitle);
  fullpath_->setChecked(c.fullpath);
  showlight_->setChecked(c.showlight);
  fonttitle_->setCurrentIndex(c.fonttitle);
  fontaxis_->setCurrentIndex(c.fontaxis);
  // The font and the full path are switched together by one condition; the Show Title box is left
  // as it is.
  fonttitle_->setEnabled(c.TitleOptionsEnabled());
  fullpath_->setEnabled(c.TitleOptionsEnabled());
  titelwarn_->setText(Text(c.titelwarn));
  // A long reference name is cut in its middle; the hint shows it whole.
  const QString calibration = DisplayText(c.calibrationText);
  // The text is cut to 8 pixels less than the column, measured in the label's own font: a column
  // of 180 would leave 172. Uncut, a long name would ask for more width than the fixed column has.
  calibration_->setText(calibration_->fontMetrics().elidedText(calibration, Qt::ElideMiddle,
                                                               kControlColumnWidth - 8));
  calibration_->setToolTip(calibration);
  nextfile_->setEnabled(c.nextfile);
  lastfile_->setEnabled(c.lastfile);
}

}  // namespace rastelo
