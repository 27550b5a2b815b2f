// The diagram tool bars of the suite window: sheet orientation and paper,
// rulers and grid with their steps and units, the select tool, and the
// formatting of diagram texts.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "diagrams/diagramitems.h"
#include "diagrams/diagramview.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

// Links the diagram tool bars with the current DiagramView in both directions. A control's signal
// runs a setter that changes the view and marks the tab modified; syncMindViewControls() and
// updateMindTextControls() show the view's state in the controls with signals blocked, so that
// showing a state is not taken for a user's change. Text commands work on the text that
// currentMindText() picks, first through setMindTextFont() for the default font and then through
// applyMindTextFormat() for the characters. The controls must have been created by
// buildMindControls() before they are connected here.
void SuiteWindow::connectMindControls()
{
    connect(mindOrientationAction, &QAction::toggled, this, [this](bool on) { setDiagramOrientation(on); });
    connect(mindRulersAction, &QAction::toggled, this, [this](bool on) { showDiagramRulers(on); });
    connect(mindGridAction, &QAction::toggled, this, [this](bool on) { showDiagramGrid(on); });
    connect(rulerStepSpin, &QDoubleSpinBox::valueChanged, this, [this](double step) { setDiagramStep(true, step); });
    connect(gridStepSpin, &QDoubleSpinBox::valueChanged, this, [this](double step) { setDiagramStep(false, step); });
    connect(rulerUnitCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& unit) { setDiagramUnit(true, unit); });
    connect(gridUnitCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& unit) { setDiagramUnit(false, unit); });
    // The select action and the width box are kept in no member, so they are found by the object
    // names given in buildMindControls(). A name changed on one side only would leave the control
    // silently unconnected.
    if (QAction* select = findChild<QAction*>(QStringLiteral("selectDiagramTool")))
        connect(select, &QAction::triggered, this, [this] { selectDiagramTool(); });
    if (auto* width = findChild<QSpinBox*>(QStringLiteral("connectionWidth")))
        connect(width, &QSpinBox::valueChanged, this, [this](int value) { setConnectionWidth(value); });

    // Each text control sends a format holding only the property it changes. Merging it therefore
    // leaves the other properties of the text alone.
    connect(mindFontCombo, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        QTextCharFormat format;
        format.setFontFamilies({font.family()});
        setMindTextFont(format);
    });
    connect(mindFontSize, &QSpinBox::valueChanged, this, [this](int size) {
        QTextCharFormat format;
        format.setFontPointSize(size);
        setMindTextFont(format);
    });
    connect(mindGrowTextAction, &QAction::triggered, this, [this] { stepMindFontSize(1); });
    connect(mindShrinkTextAction, &QAction::triggered, this, [this] { stepMindFontSize(-1); });
    // triggered() comes from the user's click and not from setChecked(), unlike the toggled() used
    // for orientation, rulers and grid above.
    connect(mindBoldAction, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        setMindTextFont(format);
    });
    connect(mindItalicAction, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        setMindTextFont(format);
    });
    connect(mindUnderlineAction, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        setMindTextFont(format);
    });
    connect(mindStrikeAction, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontStrikeOut(on);
        setMindTextFont(format);
    });
    connect(mindTextColorAction, &QAction::triggered, this, [this] { chooseMindTextColor(); });
    updateMindTextControls();
}

void SuiteWindow::diagramPaperChanged(const QString& paper)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    // The page is laid out from paper and orientation together, so each of the two handlers takes
    // the value that did not change from its control.
    configureDiagramPage(view, paper, mindOrientationAction->isChecked());
    markCurrentDiagramModified();
}

void SuiteWindow::setDiagramOrientation(bool landscape)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    configureDiagramPage(view, paperSizeCombo->currentText(), landscape);
    markCurrentDiagramModified();
}

void SuiteWindow::showDiagramRulers(bool visible)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    view->setRulersVisible(visible);
    markCurrentDiagramModified();
}

void SuiteWindow::showDiagramGrid(bool visible)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    view->setGridVisible(visible);
    markCurrentDiagramModified();
}

void SuiteWindow::setDiagramStep(bool ruler, double step)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    if (ruler)
        view->setRuler(step, rulerUnitCombo->currentText());
    else
        view->setGrid(step, gridUnitCombo->currentText());
    markCurrentDiagramModified();
}

void SuiteWindow::setDiagramUnit(bool ruler, const QString& unit)
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    // The same spacing on the sheet, told in the new unit.
    const double step = ruler ? convertStep(view->rulerStep(), view->rulerUnit(), unit)
                              : convertStep(view->gridStep(), view->gridUnit(), unit);
    QDoubleSpinBox* spin = ruler ? rulerStepSpin : gridStepSpin;
    {
        // Without the blocker, setValue() would run setDiagramStep() with the value as the box
        // holds it: one decimal and at least 0.1. A step of 0.04 shows as 0.1 there, while the
        // view is given 0.04 below.
        const QSignalBlocker blocker(spin);
        spin->setValue(step);
    }
    if (ruler)
        view->setRuler(step, unit);
    else
        view->setGrid(step, unit);
    markCurrentDiagramModified();
}

void SuiteWindow::selectDiagramTool()
{
    DiagramView* view = currentDiagramView();
    if (!view)
        return;
    view->stopDrawing();
    statusBar()->showMessage(tr("Selezione attiva"), 2000);
}

// Picks the text that the formatting commands work on: a selected text box first, then the label
// of a selected shape, then the text being edited. A selected text box wins even over a shape
// lying above it. Null means there is nothing to format.
EditableBoxText* SuiteWindow::currentMindText() const
{
    QGraphicsScene* scene = diagramScene();
    if (!scene)
        return nullptr;
    // Several selected items are taken topmost first, not in the order the
    // scene happens to list them.
    QList<QGraphicsItem*> selected = scene->selectedItems();
    if (selected.size() > 1) {
        selected.clear();
        for (QGraphicsItem* item : scene->items(Qt::DescendingOrder)) {
            if (item->isSelected())
                selected.append(item);
        }
    }
    for (QGraphicsItem* item : std::as_const(selected)) {
        if (auto* box = qgraphicsitem_cast<TextBoxItem*>(item))
            return box->text();
    }
    for (QGraphicsItem* item : std::as_const(selected)) {
        auto* node = qgraphicsitem_cast<ShapeItem*>(item);
        if (TextBoxItem* label = node ? node->labelBox() : nullptr)
            return label->text();
    }
    // A text can be under the cursor while its box is not selected. The check of the parent leaves
    // out editable texts that do not sit in a text box.
    auto* focused = dynamic_cast<EditableBoxText*>(scene->focusItem());
    if (focused && qgraphicsitem_cast<TextBoxItem*>(focused->parentItem()))
        return focused;
    return nullptr;
}

void SuiteWindow::updateMindTextControls()
{
    // Tab changes call this in every mode, so the controls may not have been built.
    if (!mindFontCombo)
        return;
    EditableBoxText* text = currentMindText();
    const bool enabled = text;
    mindFontCombo->setEnabled(enabled);
    mindFontSize->setEnabled(enabled);
    for (QAction* action : {mindGrowTextAction, mindShrinkTextAction, mindBoldAction, mindItalicAction,
                            mindUnderlineAction, mindStrikeAction, mindTextColorAction})
        action->setEnabled(enabled);
    if (!text)
        return;

    const QFont font = text->font();
    const QTextCharFormat format = text->textCursor().charFormat();
    // Unblocked, the two boxes would send the values being shown back through setMindTextFont(),
    // reformatting the text and marking the tab modified merely because it was selected.
    const QSignalBlocker fontBlocker(mindFontCombo);
    const QSignalBlocker sizeBlocker(mindFontSize);
    mindFontCombo->setCurrentFont(font);
    // pointSize() is -1 for a font sized in pixels, and 12 is shown instead. The clamp matches the
    // range of the box: a text of 120 points shows 96 and keeps its size.
    const int size = font.pointSize() > 0 ? font.pointSize() : 12;
    mindFontSize->setValue(std::clamp(size, 8, 96));
    // A weight set on the characters goes before that of the default font. Demi-bold counts as
    // bold in the default font but not in a character format.
    const bool bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() >= QFont::Bold
                                                                  : font.weight() > QFont::Medium;
    const std::pair<QAction*, bool> states[] = {
        {mindBoldAction, bold},
        {mindItalicAction, format.fontItalic() || font.italic()},
        {mindUnderlineAction, format.fontUnderline() || font.underline()},
        {mindStrikeAction, format.fontStrikeOut() || font.strikeOut()},
    };
    for (const auto& [action, on] : states) {
        const QSignalBlocker blocker(action);
        action->setChecked(on);
    }
}

void SuiteWindow::applyMindTextFormat(const QTextCharFormat& format)
{
    EditableBoxText* text = currentMindText();
    if (!text)
        return;
    // `own` keeps the user's cursor while `range` may grow to the whole text. Putting `own` back
    // afterwards avoids leaving everything selected, where the next key would replace it.
    const QTextCursor own = text->textCursor();
    QTextCursor range = own;
    if (!range.hasSelection() && !text->document()->isEmpty())
        range.select(QTextCursor::Document);
    range.mergeCharFormat(format);
    text->setTextCursor(own.hasSelection() ? range : own);
    text->setFocus(Qt::OtherFocusReason);
    updateMindTextControls();
}

void SuiteWindow::setMindTextFont(const QTextCharFormat& format)
{
    EditableBoxText* text = currentMindText();
    if (!text)
        return;
    // Without a selection the change is the whole text's, its default font
    // included; with one it stays inside the selection, as a format of its own.
    if (!text->textCursor().hasSelection()) {
        // Only the properties present in `format` are copied. Choosing 18 points with nothing
        // selected changes the size and keeps family and weight; applyMindTextFormat() then merges
        // 18 into all characters, so parts with a size of their own follow.
        QFont font = text->font();
        if (format.hasProperty(QTextFormat::FontFamilies))
            font.setFamilies(format.fontFamilies().toStringList());
        if (format.hasProperty(QTextFormat::FontPointSize))
            font.setPointSizeF(format.fontPointSize());
        if (format.hasProperty(QTextFormat::FontWeight))
            font.setWeight(QFont::Weight(format.fontWeight()));
        if (format.hasProperty(QTextFormat::FontItalic))
            font.setItalic(format.fontItalic());
        if (format.hasProperty(QTextFormat::FontUnderline))
            font.setUnderline(format.fontUnderline());
        if (format.hasProperty(QTextFormat::FontStrikeOut))
            font.setStrikeOut(format.fontStrikeOut());
        // Has to come before applyMindTextFormat(), which ends by refreshing the controls from
        // text->font() and would otherwise show the old font.
        text->setFont(font);
    }
    applyMindTextFormat(format);
    markCurrentDiagramModified();
}

void SuiteWindow::stepMindFontSize(int delta)
{
    // The change goes through the size box, whose valueChanged() signal does the formatting. At
    // the limit 96 + 1 is clamped to 96, no signal is sent and the tab is not marked modified.
    if (currentMindText())
        mindFontSize->setValue(std::clamp(mindFontSize->value() + delta, 8, 96));
}

void SuiteWindow::chooseMindTextColor()
{
    EditableBoxText* text = currentMindText();
    if (!text)
        return;
    QPointer<EditableBoxText> target = text;
    const QColor chosen = QColorDialog::getColor(text->defaultTextColor(), this, tr("Colore del testo"));
    // While the dialog was open the text may have been deleted or another one selected. The colour
    // is then dropped rather than given to a text the user did not choose it for.
    if (!chosen.isValid() || !target || currentMindText() != target)
        return;
    if (!target->textCursor().hasSelection())
        target->setDefaultTextColor(chosen);
    QTextCharFormat format;
    format.setForeground(chosen);
    applyMindTextFormat(format);
    markCurrentDiagramModified();
}

void SuiteWindow::syncMindViewControls()
{
    DiagramView* view = currentDiagramView();
    if (!view || !mindOrientationAction)
        return;
    {
        // With signals on, each control would write to the view while the others still show the
        // previous tab. Going from an A4 portrait tab to an A3 landscape one, the paper change
        // alone would lay the new sheet out as A3 portrait and mark it modified.
        const QSignalBlocker paper(paperSizeCombo);
        const QSignalBlocker orientation(mindOrientationAction);
        const QSignalBlocker rulers(mindRulersAction);
        const QSignalBlocker grid(mindGridAction);
        const QSignalBlocker rulerUnit(rulerUnitCombo);
        const QSignalBlocker gridUnit(gridUnitCombo);
        const QSignalBlocker rulerStep(rulerStepSpin);
        const QSignalBlocker gridStep(gridStepSpin);
        paperSizeCombo->setCurrentText(view->property("paperFormat").toString());
        mindOrientationAction->setChecked(view->property("landscape").toBool());
        mindRulersAction->setChecked(view->rulersVisible());
        mindGridAction->setChecked(view->gridVisible());
        rulerUnitCombo->setCurrentText(view->rulerUnit());
        gridUnitCombo->setCurrentText(view->gridUnit());
        rulerStepSpin->setValue(view->rulerStep());
        gridStepSpin->setValue(view->gridStep());
    }
    updateStatus();
}
