#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Lays its children out left to right and wraps them onto further runs when the width runs out:
/// `spacing` between neighbours of a run, `runSpacing` between runs (QtQuick's Flow has one
/// spacing for both). Children that are not visible, or have no size, take no place. With
/// `centred` every child is centred on its run's height; else it sits at the run's top.
class WrapRow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal runSpacing READ runSpacing WRITE setRunSpacing NOTIFY layoutChanged)
    Q_PROPERTY(bool centred READ centred WRITE setCentred NOTIFY layoutChanged)

public:
    explicit WrapRow(QQuickItem* parent = nullptr);
    ~WrapRow() override;

    [[nodiscard]] qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    [[nodiscard]] qreal runSpacing() const { return m_runSpacing; }
    void setRunSpacing(qreal spacing);
    [[nodiscard]] bool centred() const { return m_centred; }
    void setCentred(bool centred);

signals:
    void layoutChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void watch(QQuickItem* child);
    void relayout();

    qreal m_spacing = 0;
    qreal m_runSpacing = 0;
    bool m_centred = false;
    bool m_laying = false;
};

} // namespace tarvel
