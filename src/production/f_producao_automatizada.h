// TF_ProducaoAutomatizada: the automated production station window.
#pragma once

#include <QDialog>

namespace kaldo::production {

class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget *parent = nullptr);
    ~TF_ProducaoAutomatizada() override;
};

extern TF_ProducaoAutomatizada *F_ProducaoAutomatizada;

}  // namespace kaldo::production
