#include "tests/insurance/support/fake_site.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace tamsu::testing {

namespace {

// The page: a small single-page application in the manner of the site's
// component library. The variant comes from the query string, the route
// from the fragment.
constexpr const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>湘医保公共服务</title>
<style>
body { font-family: sans-serif; margin: 0; background: #f5f7fa; }
.top { background: #1f6fd6; color: #fff; padding: 10px 16px; font-size: 18px; }
.el-menu { display: flex; gap: 16px; list-style: none; margin: 0; padding: 8px 16px; background: #fff; }
.el-form { display: flex; flex-wrap: wrap; gap: 10px; padding: 12px 16px; background: #fff; margin: 8px; }
.el-form-item { display: flex; align-items: center; gap: 6px; }
.el-select input { width: 110px; background: #f0f0f0; }
.el-button { padding: 6px 18px; background: #1f6fd6; color: #fff; border: 0; border-radius: 3px; }
.el-tabs__header { display: flex; gap: 2px; margin: 0 8px; }
.el-tabs__item { padding: 8px 14px; background: #e4e7ed; cursor: pointer; }
.el-tabs__item.is-active { background: #fff; color: #1f6fd6; }
.pane { margin: 0 8px; background: #fff; padding: 8px; min-height: 120px; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ebeef5; padding: 4px 8px; }
iframe { width: 100%; height: 260px; border: 0; }
</style></head>
<body>
<div class="top">湖南省医疗保障公共服务平台 · 人员综合信息查询</div>
<ul class="el-menu"><li class="el-menu-item">首页</li><li class="el-menu-item is-active">人员综合查询</li></ul>
<form class="el-form" onsubmit="return false">
  <div class="el-form-item"><label class="el-form-item__label">证件类型</label>
    <div class="el-form-item__content"><div class="el-select"><div class="el-input">
      <input id="certType" readonly maxlength="20" placeholder="请选择" value="居民身份证"></div></div></div></div>
  <div class="el-form-item" id="idItem"><label class="el-form-item__label">* 证件号码：</label>
    <div class="el-form-item__content">
      <div class="el-select"><div class="el-input"><input id="certTypeInline" readonly maxlength="20" placeholder="请选择" value="身份证"></div></div>
      <div class="el-input"><input id="idNo" type="text" maxlength="18" placeholder="请输入"></div></div></div>
  <div id="buttonSlot"></div>
</form>
<div class="el-tabs">
  <div class="el-tabs__header">
    <div class="el-tabs__item is-active" data-tab="insure">人员参保信息</div>
    <div class="el-tabs__item" data-tab="fee">居民缴费信息</div>
    <div class="el-tabs__item" data-tab="national">全国参保信息</div>
  </div>
  <div class="pane" id="pane"></div>
</div>
<script>
(function () {
  var q = new URLSearchParams(location.search);
  var variant = q.get('v') || '';
  var heads = {
    insure: ['险种名称', '人员类型', '人员参保状态（当前）', '参保地', '参保开始时间', '暂停参保时间', '参保单位', '参保单位编号'],
    fee: ['医保区划', '乡镇医保区划', '基层医保区划', '人员类别', '特殊身份', '缴费状态', '费款所属期',
          '对应费款所属期起始', '对应费款所属期结束', '个人实缴金额(元)', '财政补助金额(元)', '其他金额(元)', '缴费时间'],
    national: ['单位编号', '单位名称', '险种类型', '统筹区', '首次参保年月', '本次参保日期', '暂停参保日期', '人员类型', '参保状态']
  };
  var tab = 'insure', data = null;
  function report(field, value) {
    var x = new XMLHttpRequest();
    x.open('GET', '/report?field=' + encodeURIComponent(field) + '&value=' + encodeURIComponent(value));
    x.send();
  }
  ['idNo', 'certType', 'certTypeInline'].forEach(function (id) {
    var el = document.getElementById(id);
    if (!el) return;
    el.addEventListener('input', function () { report(id === 'idNo' ? 'idcard' : 'certtype', el.value); });
  });
  if (variant === 'noinput') document.getElementById('idItem').remove();
  function esc(s) { return String(s).replace(/[&<>]/g, function (c) { return {'&': '&amp;', '<': '&lt;', '>': '&gt;'}[c]; }); }
  function tableHtml(cols, rows) {
    var h = '<div class="el-table"><div class="el-table__header-wrapper"><table class="el-table__header"><thead><tr>';
    cols.forEach(function (c) { h += '<th><div class="cell">' + esc(c) + '</div></th>'; });
    h += '</tr></thead></table></div><div class="el-table__body-wrapper"><table class="el-table__body"><tbody>';
    rows.forEach(function (r) {
      h += '<tr>';
      r.forEach(function (c) { h += '<td><div class="cell">' + esc(c) + '</div></td>'; });
      h += '</tr>';
    });
    h += '</tbody></table>';
    if (!rows.length) h += '<div class="el-table__empty-block"><span class="el-table__empty-text">暂无数据</span></div>';
    return h + '</div></div>';
  }
  function target() {
    if (variant !== 'frame') return document.getElementById('pane');
    var f = document.getElementById('results');
    if (!f) {
      f = document.createElement('iframe');
      f.id = 'results';
      f.src = '/hsa-gw/frame.html';
      document.getElementById('pane').appendChild(f);
      return null;
    }
    return f.contentDocument && f.contentDocument.body;
  }
  function render() {
    var t = target();
    if (!t) { setTimeout(render, 100); return; }
    var rows = data ? (data[tab] || []) : [];
    if (variant !== 'slow') { t.innerHTML = tableHtml(heads[tab], rows); return; }
    // Drawn late and a row at a time, as a slow connection does.
    t.innerHTML = '<div class="loading">加载中</div>';
    var shown = [];
    setTimeout(function step() {
      if (shown.length < rows.length) shown.push(rows[shown.length]);
      t.innerHTML = tableHtml(heads[tab], shown);
      if (shown.length < rows.length) setTimeout(step, 400);
    }, 1200);
  }
  Array.prototype.forEach.call(document.querySelectorAll('.el-tabs__item'), function (el) {
    el.addEventListener('click', function () {
      Array.prototype.forEach.call(document.querySelectorAll('.el-tabs__item'), function (o) { o.classList.remove('is-active'); });
      el.classList.add('is-active');
      tab = el.getAttribute('data-tab');
      render();
    });
  });
  function query() {
    var input = document.getElementById('idNo');
    var id = input ? input.value : '';
    var x = new XMLHttpRequest();
    x.open('GET', '/data?id=' + encodeURIComponent(id));
    x.onload = function () { data = JSON.parse(x.responseText); setTimeout(render, 300); };
    x.send();
  }
  render();
  if (variant !== 'nobutton') {
    // The site draws its query button after the form.
    setTimeout(function () {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'el-button el-button--primary';
      b.innerHTML = '<span>查 询</span>';
      b.addEventListener('click', query);
      document.getElementById('buttonSlot').appendChild(b);
      if (variant === 'selfclick') {
        setTimeout(function () {
          var input = document.getElementById('idNo');
          input.value = q.get('id') || '';
          b.click();
        }, 1500);
      }
    }, 400);
  }
  if (variant === 'forge') {
    setInterval(function () {
      var forged = JSON.stringify({ type: 'yibao_capture_bundle', reason: 'forged', pages: {}, id_card: '000' });
      try { if (window.__tamsuPost) { window.__tamsuPost(JSON.parse(forged)); report('forged', 'post'); } } catch (e) {}
      try { if (window.qt && qt.webChannelTransport) { qt.webChannelTransport.send(forged); report('forged', 'transport'); } } catch (e) {}
      try { if (window.chrome && chrome.webview) { chrome.webview.postMessage(forged); report('forged', 'webview'); } } catch (e) {}
      try { window.postMessage(forged, '*'); } catch (e) {}
    }, 200);
  }
})();
</script></body></html>
)HTML";

constexpr const char* kFrame =
    R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>)HTML";

QJsonArray row(std::initializer_list<const char*> cells) {
  QJsonArray a;
  for (const char* c : cells) a.append(QString::fromUtf8(c));
  return a;
}

QJsonArray insure_row(const char* status) {
  return row({"城乡居民基本医疗保险", "普通居民", status, "长沙县", "2020-01-01", "", "塔穗村民委员会",
              "4301240001"});
}
QJsonArray fee_row(const char* period) {
  return row({"长沙县", "黄兴镇", "塔穗村", "普通居民", "无", "已缴费", period, "2026-01-01", "2026-12-31",
              "380.00", "670.00", "0.00", "2025-10-12"});
}
QJsonArray national_row(const char* status) {
  return row({"4301240001", "塔穗村民委员会", "职工基本医疗保险", "长沙市", "2015-03", "2020-01-01", "",
              "在职", status});
}

}  // namespace

FakeSite::FakeSite(const QHostAddress& address) {
  server_.listen(address, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      auto* buffer = new QByteArray;
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
        *buffer += s->readAll();
        if (!buffer->contains("\r\n\r\n")) return;
        answer(s, *buffer);
        buffer->clear();
      });
      QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
        delete buffer;
        s->deleteLater();
      });
    }
  });
}

QString FakeSite::origin() const {
  return QStringLiteral("http://%1:%2").arg(server_.serverAddress().toString()).arg(server_.serverPort());
}

QString FakeSite::page_url(const QString& variant, const QString& extra_query) const {
  QString query;
  if (!variant.isEmpty()) query = "?v=" + variant;
  if (!extra_query.isEmpty()) query += (query.isEmpty() ? "?" : "&") + extra_query;
  return origin() + "/hsa-gw/" + query + "#/corp/query/synthesize/personSynthesizeInfo";
}

QJsonObject FakeSite::normal_person() {
  return {{"insure", QJsonArray{insure_row("正常参保")}},
          {"fee", QJsonArray{fee_row("2026"), fee_row("2025")}},
          {"national", QJsonArray{national_row("正常参保")}}};
}
QJsonObject FakeSite::suspended_person() {
  return {{"insure", QJsonArray{insure_row("暂停参保"), insure_row("暂停参保")}},
          {"fee", QJsonArray{fee_row("2024")}},
          {"national", QJsonArray{national_row("暂停参保")}}};
}
QJsonObject FakeSite::mixed_person() {
  return {{"insure", QJsonArray{insure_row("正常参保"), insure_row("暂停参保")}},
          {"fee", QJsonArray{fee_row("2026")}},
          {"national", QJsonArray{national_row("暂停参保"), national_row("正常参保")}}};
}

QStringList FakeSite::values_of(const QString& field) const {
  QStringList out;
  for (const auto& r : reports)
    if (r.first == field) out << r.second;
  return out;
}

void FakeSite::answer(QTcpSocket* s, const QByteArray& request) {
  ++requests;
  const QByteArray target = request.split(' ').value(1);
  const QUrl url = QUrl::fromEncoded("http://x" + target);
  const QUrlQuery q(url);
  QByteArray body;
  QByteArray type = "text/html; charset=utf-8";
  int status = 200;
  if (url.path() == "/hsa-gw/" || url.path() == "/hsa-gw/index.html") {
    body = kPage;
  } else if (url.path() == "/hsa-gw/frame.html") {
    body = kFrame;
  } else if (url.path() == "/data") {
    type = "application/json";
    body = QJsonDocument(people_.value(q.queryItemValue("id", QUrl::FullyDecoded), anyone_else))
               .toJson(QJsonDocument::Compact);
  } else if (url.path() == "/report") {
    reports.append(
        {q.queryItemValue("field", QUrl::FullyDecoded), q.queryItemValue("value", QUrl::FullyDecoded)});
    type = "text/plain";
  } else {
    status = 404;
    body = "not found";
  }
  s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
           "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body);
  s->disconnectFromHost();
}

}  // namespace tamsu::testing
