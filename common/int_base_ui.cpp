// The combo-box fillers of TuIntegerBaseType: widget code, built into common_ui.
#include "common/int_base.h"

#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QComboBox>

// Passes false, so code 0 stores "0" like every other code.
void TuIntegerBaseType::LoadMapList(QComboBox* MapListComboBox) const
{
    loadMapList(MapListComboBox, false);
}

// Passes true, so code 0 stores the empty text.
void TuIntegerBaseType::LoadMapListShowZeroValue(QComboBox* MapListComboBox) const
{
    loadMapList(MapListComboBox, true);
}

// A null box is left alone. The box is cleared first, so loading it again does not add the items
// twice.
void TuIntegerBaseType::loadMapList(QComboBox* comboBox, bool showZeroValue) const
{
    if (!comboBox)
        return;
    comboBox->clear();
    comboBox->setProperty("mapList", true);
    for (qint32 code = 0; code < GetCount(); ++code) {
        // With showZeroValue and three texts, the stored values are "", "1" and "2"; without it
        // they are "0", "1" and "2".
        const QString stored = code == 0 && showZeroValue ? QString(QLatin1String("")) : QString::number(code);
        const QString text = GetItem(code);
        comboBox->addItem(text, stored);
        comboBox->setItemData(comboBox->count() - 1, text + QLatin1Char('\t') + stored, MapListItemRole);
    }

    // Alignment changes only when both properties are set and the table has a field of that name.
    auto* table = qobject_cast<tb::Table*>(comboBox->property(DataSetProperty).value<QObject*>());
    const QString fieldName = comboBox->property(DataFieldProperty).toString();
    if (table && !fieldName.isEmpty()) {
        if (tb::Field* field = table->findField(fieldName))
            field->setAlignment(Qt::AlignLeft);
    }
}
