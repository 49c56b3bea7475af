// The automatic capture: fills an identity number into the site's query
// form, presses its query button, then opens the three result pages one
// after the other, reads their tables and posts everything back to the host
// as one bundle. It also sweeps after the user presses the site's query
// button by hand. Runs in the host's own script world: it shares the page's
// DOM, but the page's scripts can neither see these functions nor reach the
// channel to the host. The host sets __tamsuYibaoConfig (the insurance
// site's origin and the pages with their columns) before it.
(function () {
  'use strict';
  var kit = TamsuYibaoKit;
  var cfg = window.__tamsuYibaoConfig || { origin: '', pages: [] };

  function post(message) {
    try {
      if (typeof window.__tamsuPost === 'function') window.__tamsuPost(message);
    } catch (e) {}
  }
  function status(phase, extra) {
    var m = { type: 'yibao_auto_status', phase: phase };
    for (var k in extra || {}) m[k] = extra[k];
    post(m);
  }
  // Nothing is typed into, read from or reported about any other site.
  function onSite() { return !!cfg.origin && location.origin === cfg.origin; }

  function sweep(reason, idCard) {
    if (window.__tamsuYibaoSweeping || !onSite()) return false;
    window.__tamsuYibaoSweeping = true;
    window.__tamsuYibaoQueryPending = false;
    status('waiting', { reason: reason });
    var pages = {};
    var steps = cfg.pages || [];
    var at = 0;
    // However a step fails, the sweep ends and the page may be swept again.
    var guard = setTimeout(function () { window.__tamsuYibaoSweeping = false; }, 120000);

    function finish() {
      clearTimeout(guard);
      window.__tamsuYibaoSweeping = false;
      var bundle = { type: 'yibao_capture_bundle', reason: reason, pages: pages, url: location.href, ts: Date.now() };
      if (idCard) bundle.id_card = idCard;
      post(bundle);
      var tabs = 0;
      steps.forEach(function (p) { if ((pages[p.key] || []).length) tabs++; });
      status('done', { tabs: tabs });
    }
    function next() {
      if (at >= steps.length) return finish();
      var p = steps[at++];
      status(p.key);
      try {
        kit.openPage(document, p.menus, function () {
          kit.waitStable(document, 10, function () {
            var rows = [];
            try {
              rows = kit.mapTables(kit.extractTables(document, true), p.columns);
              if (p.status_column) rows = rows.filter(function (r) { return kit.isNormalStatus(r[p.status_column]); });
            } catch (e) {
              rows = [];
            }
            pages[p.key] = rows;
            next();
          });
        });
      } catch (e) {
        pages[p.key] = [];
        next();
      }
    }
    kit.waitStable(document, 16, next);
    return true;
  }

  window.__tamsuYibaoRunAutoSweep = function (reason) { return sweep(reason || 'manual'); };

  window.__tamsuYibaoQueryAndCapture = function (idCard) {
    var idc = String(idCard == null ? '' : idCard).replace(/\s+/g, '');
    if (!idc) {
      status('error', { message: '无身份证' });
      return 'no_id';
    }
    if (!onSite()) return 'wrong_site';
    if (window.__tamsuYibaoSweeping || window.__tamsuYibaoQueryPending) return 'busy';
    status('fill');
    var input = kit.findIdInput(document);
    if (!input) {
      status('error', { message: '找不到身份证号码输入框' });
      return 'no_input';
    }
    // Our own press of the query button is not a manual query.
    window.__tamsuYibaoQueryPending = true;
    kit.fillInput(input, idc);
    setTimeout(function () {
      if (!kit.pressQuery(document)) {
        window.__tamsuYibaoQueryPending = false;
        status('error', { message: '找不到查询按钮' });
        return;
      }
      status('waiting');
      setTimeout(function () {
        if (!sweep('query_auto', idc)) window.__tamsuYibaoQueryPending = false;
      }, 800);
    }, 250);
    return 'ok';
  };

  // One listener per page: it looks the sweep up when it fires, so a later
  // injection's functions serve it.
  if (!window.__tamsuYibaoClickHook) {
    document.addEventListener('click', function (ev) {
      try {
        if (window.__tamsuYibaoQueryPending || window.__tamsuYibaoSweeping) return;
        var t = ev.target;
        var el = (t && t.closest && t.closest('button, .el-button, .ant-btn, a, [role=button]')) || t;
        if (!el || !kit.isQueryButtonText(kit.textOf(el))) return;
        setTimeout(function () { window.__tamsuYibaoRunAutoSweep('query_click'); }, 300);
      } catch (e) {}
    }, true);
    window.__tamsuYibaoClickHook = true;
  }

  window.__tamsuYibaoCaptureInstalled = true;
  post({ type: 'yibao_capture_ready', rule: 'v4_header_exact_longfirst' });
})();
