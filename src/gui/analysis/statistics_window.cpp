#include "gui/analysis/statistics_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/io/exports.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"
#include "gui/base/gui_services.h"

namespace vortalis {

namespace {

constexpr const char* kSection = "Statistics";

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t tab = text.find('\t', pos);
    const std::size_t end = tab == std::string::npos ? text.size() : tab;
    if (end > pos) items.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& i : items) text += (text.empty() ? "" : "\t") + i;
  return text;
}

std::string Exact(double v) { return std::isnan(v) ? std::string() : FormatShortest(v); }

QString Shown(double v) { return std::isnan(v) ? QString() : QString::number(v, 'g', 6); }

}  // namespace

StatisticsWindow::StatisticsWindow(std::vector<std::shared_ptr<TData>> samples, TDataList& list, QWidget* parent)
    : QWidget(parent), fSamples(std::move(samples)), fList(list) {
  setObjectName("StatisticsWindow");
  setWindowTitle("Statistics");
  Channels = new QListWidget;
  Channels->setObjectName("Channels");
  StatisticsChoice = new QListWidget;
  StatisticsChoice->setObjectName("StatisticsChoice");
  Table = new QTableWidget;
  Table->setObjectName("Table");
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->verticalHeader()->hide();
  CopyButton = new QPushButton("Copy");
  ExportButton = new QPushButton("Export CSV...");

  auto* choices = new QWidget;
  auto* choiceLayout = new QVBoxLayout(choices);
  choiceLayout->setContentsMargins(0, 0, 0, 0);
  choiceLayout->addWidget(new QLabel("Channels"));
  choiceLayout->addWidget(Channels, 3);
  choiceLayout->addWidget(new QLabel("Statistics"));
  choiceLayout->addWidget(StatisticsChoice, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CopyButton);
  buttons->addWidget(ExportButton);
  choiceLayout->addLayout(buttons);

  auto* split = new QSplitter;
  split->addWidget(choices);
  split->addWidget(Table);
  split->setStretchFactor(1, 1);
  split->setSizes({180, 700});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split);

  FillChoices();
  connect(Channels, &QListWidget::itemChanged, this, [this] {
    SaveChoices();
    Refresh();
  });
  connect(StatisticsChoice, &QListWidget::itemChanged, this, [this] {
    SaveChoices();
    Refresh();
  });
  connect(CopyButton, &QPushButton::clicked, this, [this] { CopyTable(); });
  connect(ExportButton, &QPushButton::clicked, this, [this] {
    try {
      ExportCsv();
    } catch (const std::exception& e) {
      ShowMessage(e.what());
    }
  });
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, [this](const std::shared_ptr<TData>& d) {
    if (!d || !Shows(*d)) return;
    fChanged.push_back(d.get());
    ScheduleRefresh();
  });
  fList.AddObserver(this);
  Refresh();
}

StatisticsWindow::~StatisticsWindow() { fList.RemoveObserver(this); }

StatisticsWindow* StatisticsWindow::Open(QMdiArea* area, std::vector<std::shared_ptr<TData>> samples) {
  auto* window = new StatisticsWindow(std::move(samples), DataList());
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(900, 500);
  sub->show();
  return window;
}

void StatisticsWindow::FillChoices() {
  // Channels of every sample, by display name, first met first.
  std::vector<std::string> names;
  for (const auto& s : fSamples)
    for (const auto& n : s->ParNames())
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  const auto& settings = Settings();
  const auto savedChannels = SplitList(settings.ReadString(kSection, "Channels", ""));
  const auto savedStatistics = SplitList(settings.ReadString(kSection, "Statistics", "mean\tmedian\trcv"));
  const QSignalBlocker b1(Channels), b2(StatisticsChoice);
  for (const auto& n : names) {
    auto* item = new QListWidgetItem(QString::fromStdString(n), Channels);
    const bool on =
        savedChannels.empty() || std::find(savedChannels.begin(), savedChannels.end(), n) != savedChannels.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  for (const TStatistic s : kAllStatistics) {
    auto* item = new QListWidgetItem(
        QString::fromUtf8(StatisticCaption(s).data(), static_cast<int>(StatisticCaption(s).size())), StatisticsChoice);
    item->setData(Qt::UserRole, static_cast<int>(s));
    const std::string key(StatisticKey(s));
    const bool on = std::find(savedStatistics.begin(), savedStatistics.end(), key) != savedStatistics.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void StatisticsWindow::SaveChoices() const {
  std::vector<std::string> statistics;
  for (const TStatistic s : ChosenStatistics()) statistics.emplace_back(StatisticKey(s));
  auto& settings = Settings();
  settings.WriteString(kSection, "Channels", JoinList(ChosenChannels()));
  settings.WriteString(kSection, "Statistics", JoinList(statistics));
}

std::vector<std::string> StatisticsWindow::ChosenChannels() const {
  std::vector<std::string> names;
  for (int i = 0; i < Channels->count(); ++i)
    if (Channels->item(i)->checkState() == Qt::Checked) names.push_back(Channels->item(i)->text().toStdString());
  return names;
}

std::vector<TStatistic> StatisticsWindow::ChosenStatistics() const {
  std::vector<TStatistic> kinds;
  for (int i = 0; i < StatisticsChoice->count(); ++i)
    if (StatisticsChoice->item(i)->checkState() == Qt::Checked)
      kinds.push_back(static_cast<TStatistic>(StatisticsChoice->item(i)->data(Qt::UserRole).toInt()));
  return kinds;
}

bool StatisticsWindow::Shows(const TData& data) const {
  for (const TData* a = &data; a; a = a->GetParent().get())
    for (const auto& s : fSamples)
      if (a == s.get()) return true;
  return false;
}

void StatisticsWindow::ScheduleRefresh() {
  // Several changes of one edit (a child relinked, its subtree, the
  // colours) make one new table.
  if (fRefreshPending) return;
  fRefreshPending = true;
  QTimer::singleShot(0, this, [this] { Update(true); });
}

void StatisticsWindow::ItemAdded(const std::shared_ptr<TData>& data) {
  if (data && Shows(*data)) ScheduleRefresh();
}

void StatisticsWindow::ItemRemoved(const std::shared_ptr<TData>& data) {
  // A removed sample is no longer shown; a removed population leaves its tree.
  const auto at = std::find(fSamples.begin(), fSamples.end(), data);
  if (at != fSamples.end()) fSamples.erase(at);
  fMeasureAll = true;
  ScheduleRefresh();
}

void StatisticsWindow::Cleared() {
  fSamples.clear();
  fMeasureAll = true;
  ScheduleRefresh();
}

void StatisticsWindow::Refresh() { Update(false); }

void StatisticsWindow::Update(bool keep) {
  fRefreshPending = false;
  auto channels = ChosenChannels();
  // A gate edit changes its population and those below it; the rest of the
  // table stays as it was.
  keep = keep && !fMeasureAll && channels == fChannels && fStats.size() == fSamples.size();
  fChannels = std::move(channels);
  fKinds = ChosenStatistics();
  std::vector<std::vector<TPopulationStatistics>> previous;
  previous.swap(fStats);
  for (std::size_t k = 0; k < fSamples.size(); ++k)
    fStats.push_back(keep ? TreeStatistics(fSamples[k], fChannels, fList, true, previous[k], fChanged)
                          : TreeStatistics(fSamples[k], fChannels, fList));
  fChanged.clear();
  fMeasureAll = false;
  const auto fields = TableFields();
  const TStatisticsGrid grid = SideBySide(fStats);
  Table->clear();
  Table->setRowCount(fields.empty() ? 0 : static_cast<int>(fields.size()) - 1);
  Table->setColumnCount(fields.empty() ? 0 : static_cast<int>(fields[0].size()));
  if (fields.empty()) return;
  QStringList header;
  for (const auto& h : fields[0]) header << QString::fromStdString(h);
  Table->setHorizontalHeaderLabels(header);
  const std::size_t perSample = fSamples.empty() ? 0 : (fields[0].size() - 1) / fSamples.size();
  for (std::size_t r = 1; r < fields.size(); ++r) {
    const auto& line = grid.lines[r - 1];
    auto* name = new QTableWidgetItem(QString(line.depth * 4, ' ') + QString::fromStdString(line.name));
    Table->setItem(static_cast<int>(r - 1), 0, name);
    for (std::size_t c = 1; c < fields[r].size(); ++c) {
      // Counts as they are, percentages with one decimal, the rest to six digits.
      const std::size_t inSample = (c - 1) % perSample;
      const auto& text = fields[r][c];
      QString shown = QString::fromStdString(text);
      if (!text.empty() && inSample > 0) {
        const double v = ParseDouble(text).value_or(NAN);
        shown = inSample <= 2 ? QString::fromStdString(FormatFixed(v, 1)) : Shown(v);
      }
      auto* item = new QTableWidgetItem(shown);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(static_cast<int>(r - 1), static_cast<int>(c), item);
    }
  }
  Table->resizeColumnsToContents();
}

std::vector<std::vector<std::string>> StatisticsWindow::TableFields() const {
  std::vector<std::vector<std::string>> rows;
  if (fSamples.empty()) return rows;
  const bool several = fSamples.size() > 1;
  std::vector<std::string> header{"Population"};
  for (const auto& s : fSamples) {
    const std::string prefix = several ? s->GetScreenName() + ": " : std::string();
    header.push_back(prefix + "Events");
    header.push_back(prefix + "% of parent");
    header.push_back(prefix + "% of total");
    for (const auto& ch : fChannels)
      for (const TStatistic k : fKinds) header.push_back(prefix + ch + " " + std::string(StatisticCaption(k)));
  }
  rows.push_back(std::move(header));
  const TStatisticsGrid grid = SideBySide(fStats);
  for (const auto& line : grid.lines) {
    std::vector<std::string> row{line.depth == 0 && !several && line.cells[0] ? line.cells[0]->object->GetScreenName()
                                 : line.depth == 0                            ? std::string("All")
                                                                              : line.path};
    for (const TPopulationStatistics* cell : line.cells) {
      if (!cell) {
        row.resize(row.size() + 3 + fChannels.size() * fKinds.size());
        continue;
      }
      row.push_back(std::to_string(cell->events));
      row.push_back(Exact(cell->percentOfParent));
      row.push_back(Exact(cell->percentOfTotal));
      for (std::size_t c = 0; c < fChannels.size(); ++c)
        for (const TStatistic k : fKinds) row.push_back(Exact(StatisticValue(cell->channels[c], k)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

QString StatisticsWindow::TableText() const {
  QString text;
  for (const auto& row : TableFields()) {
    QStringList cells;
    // A tab or line break inside a name would split the cell.
    for (const auto& f : row) cells << QString::fromStdString(f).replace('\t', ' ').replace('\n', ' ');
    text += cells.join('\t') + '\n';
  }
  return text;
}

void StatisticsWindow::CopyTable() const { QApplication::clipboard()->setText(TableText()); }

void StatisticsWindow::ExportCsv() {
  const QString preset = fSamples.empty() ? QString("statistics.csv")
                                          : QString::fromStdString(fSamples[0]->GetShortName() + "_statistics.csv");
  const QString file = AskSaveFileName(this, "Export CSV", preset, "CSV file (*.csv)");
  if (file.isEmpty()) return;
  SaveCsvTable(TableFields(), file.toStdString());
}

}  // namespace vortalis
