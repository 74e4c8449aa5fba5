#include "gui/analysis/tabloid_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/data/data.h"
#include "gui/base/gui_services.h"
#include "gui/plots/plot_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

TabloidWindow::TabloidWindow(const std::shared_ptr<TData>& d, QMdiArea* area, QWidget* parent)
    : QWidget(parent), data(d), fArea(area) {
  setObjectName("TabloidWindow");
  setWindowTitle(QString::fromStdString("Tabloid " + data->GetFullName()));
  grid = new QWidget;
  grid->setObjectName("grid");
  grid->installEventFilter(this);
  grid->setMinimumSize(2 * kThumbSize, 2 * kThumbSize);
  Diagonal = new QScrollBar(Qt::Vertical);
  Diagonal->setObjectName("Diagonal");
  densplot = new QCheckBox("Density");
  densplot->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addWidget(grid, 1);
  row->addWidget(Diagonal);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(densplot);
  layout->addLayout(row, 1);
  connect(Diagonal, &QScrollBar::valueChanged, grid, qOverload<>(&QWidget::update));
  connect(densplot, &QCheckBox::toggled, this, [this] { MainWindow::RunCommand([this] { Remake(); }); });
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, &TabloidWindow::OnDataChanged);
  Remake();
}

TabloidWindow::~TabloidWindow() = default;

TabloidWindow* TabloidWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new TabloidWindow(data, area);
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  const int side = (std::min(data->GetCaseSize(), 5) + 1) * kThumbSize + 60;
  sub->resize(QSize(side, side + 30).boundedTo(area->viewport()->size().expandedTo(QSize(400, 400))));
  sub->show();
  return window;
}

void TabloidWindow::Remake() {
  datamodified = data->GetModified();
  fModel = std::make_unique<TTabloidModel>(*data, densplot->isChecked());
  const int p = fModel->Parameters();
  fImages.assign(static_cast<std::size_t>(p) * p, QImage());
  Diagonal->setRange(0, std::max(0, p - 1));
  grid->update();
}

const QImage& TabloidWindow::CellImage(int i, int j) {
  QImage& image = fImages[static_cast<std::size_t>(i) * fModel->Parameters() + j];
  if (image.isNull()) {
    const TThumbnail& cell = fModel->Cell(i, j);
    image = QImage(kThumbSize, kThumbSize, QImage::Format_RGB32);
    for (int y = 0; y < kThumbSize; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < kThumbSize; ++x) {
        const TColor c = cell[static_cast<std::size_t>(y) * kThumbSize + x];
        line[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      }
    }
  }
  return image;
}

std::pair<int, int> TabloidWindow::CellAt(QPoint pos) const {
  const int first = Diagonal->value();
  const int col = pos.x() / kThumbSize - 1 + first, row = pos.y() / kThumbSize - 1 + first;
  if (pos.x() < kThumbSize || pos.y() < kThumbSize || row >= fModel->Parameters() || col >= fModel->Parameters())
    return {-1, -1};
  return {row, col};
}

PlotWindow* TabloidWindow::OpenPair(int i, int j) {
  if (!scat) scat = PlotWindow::Open(fArea, data);
  scat->SetXY(j, i);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(scat->parentWidget())) fArea->setActiveSubWindow(sub);
  return scat;
}

void TabloidWindow::PaintGrid() {
  if (data->IsDeleted()) {
    // Nothing is made of an object that is gone; the window goes with it.
    QMetaObject::invokeMethod(this, &TabloidWindow::CloseWindow, Qt::QueuedConnection);
    return;
  }
  QPainter painter(grid);
  painter.fillRect(grid->rect(), palette().window());
  const int p = fModel->Parameters();
  const int first = Diagonal->value();
  const auto names = data->ParNames();
  painter.setPen(palette().windowText().color());
  for (int k = first; k < p; ++k) {
    const int at = (k - first + 1) * kThumbSize;
    if (at > grid->width() && at > grid->height()) break;
    const QString name = QString::fromStdString(names[static_cast<std::size_t>(k)]);
    painter.drawText(QRect(at, 0, kThumbSize, kThumbSize), Qt::AlignCenter | Qt::TextWordWrap, name);
    painter.drawText(QRect(0, at, kThumbSize, kThumbSize), Qt::AlignCenter | Qt::TextWordWrap, name);
  }
  // The cells in view, made together on the worker pool.
  std::vector<std::pair<int, int>> visible;
  for (int i = first; i < p && (i - first + 1) * kThumbSize < grid->height(); ++i)
    for (int j = first; j < p && (j - first + 1) * kThumbSize < grid->width(); ++j) visible.emplace_back(i, j);
  fModel->Make(visible);
  for (const auto& [i, j] : visible) {
    const QRect r((j - first + 1) * kThumbSize, (i - first + 1) * kThumbSize, kThumbSize, kThumbSize);
    painter.drawImage(r.topLeft(), CellImage(i, j));
    painter.setPen(Qt::gray);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

bool TabloidWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid) {
    if (event->type() == QEvent::Paint) {
      PaintGrid();
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      const auto [i, j] = CellAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (i >= 0) MainWindow::RunCommand([this, i = i, j = j] { OpenPair(i, j); });
      return true;
    }
    if (event->type() == QEvent::Wheel) {
      Diagonal->event(event);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TabloidWindow::CloseWindow() {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    sub->close();
  else
    close();
}

void TabloidWindow::OnDataChanged(const std::shared_ptr<TData>& changed) {
  if (!changed) return;
  if (data->IsDeleted()) {
    CloseWindow();
    return;
  }
  if (changed->Grandpa() != data->Grandpa() || data->GetModified() == datamodified) return;
  MainWindow::RunCommand([this] { Remake(); });
}

}  // namespace vortalis
