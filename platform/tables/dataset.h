#pragma once

#include <QObject>

// What the common dataset helpers need of any dataset: open, close, refresh, and whether it
// is open. Datasets are QObjects, so a window owns its tables through the object tree.
namespace tb {

class DataSet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DataSet() override = default;

    virtual bool active() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual void refresh() = 0;
};

} // namespace tb
