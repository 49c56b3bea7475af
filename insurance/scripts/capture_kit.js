// What the capture scripts share: reading texts, finding the site's
// controls, filling its identity-number box, reading its tables and mapping
// their columns to the wanted ones. The pure parts (the matching rules) load
// in Node.js as well, for their tests.
var TamsuYibaoKit = (function () {
  'use strict';

  var DEFAULT_SELECTORS = ['.el-tabs__item', '.el-menu-item', '.el-radio-button', '.el-radio-button__inner',
    '.ant-tabs-tab', '.ivu-tabs-tab', '[role=tab]', '.van-tab', 'button', 'a', 'span', 'div', 'li', 'label'];
  var QUERY_TEXTS = ['查询', '查 询'];
  var ID_LABELS = ['身份证号码', '证件号码', '身份证号', '证件号'];

  function noWs(s) { return String(s == null ? '' : s).replace(/\s+/g, ''); }
  function collapse(s) { return String(s == null ? '' : s).replace(/\s+/g, ' ').trim(); }

  function textOf(el) {
    var t = '';
    try {
      t = el.innerText;
      if (t == null || t === '') t = el.textContent;
    } catch (e) {
      t = '';
    }
    return collapse(t);
  }

  function isVisible(el) {
    try {
      return !(el.offsetParent === null && el.getClientRects().length === 0);
    } catch (e) {
      return false;
    }
  }

  // A normal insurance state: says 正常 and no 暂停 (a suspension wins).
  function isNormalStatus(text) {
    var s = noWs(text);
    return s !== '' && s.indexOf('暂停') < 0 && s.indexOf('正常') >= 0;
  }

  function isIdLabel(label) {
    var s = String(label == null ? '' : label).replace(/[:：\s*＊]/g, '');
    if (ID_LABELS.indexOf(s) >= 0) return true;
    return s.indexOf('证件类型') < 0 && (s.indexOf('身份证号码') === 0 || s.indexOf('证件号码') === 0);
  }

  function headerMatchScore(header, wanted) {
    var h = noWs(header), w = noWs(wanted);
    if (!h || !w) return -1;
    if (h === w) return 1000 + w.length;
    if (h.indexOf(w) === 0) return 500 + w.length;
    if (h.indexOf(w) >= 0) return 300 + w.length;
    if (h.length >= 2 && w.indexOf(h) === 0) return 200 + h.length;
    if (h.length >= 2 && w.indexOf(h) >= 0) return 100 + h.length;
    return -1;
  }

  // For each wanted column the page column it reads (-1: none). Exact
  // headers are claimed first, so a short name never takes a longer
  // column that has its own exact match; the rest go longest first.
  function buildColumnIndex(headers, wanted) {
    var index = wanted.map(function () { return -1; });
    var taken = headers.map(function () { return false; });
    wanted.forEach(function (w, i) {
      for (var j = 0; j < headers.length; j++) {
        if (!taken[j] && noWs(headers[j]) !== '' && noWs(headers[j]) === noWs(w)) {
          index[i] = j;
          taken[j] = true;
          return;
        }
      }
    });
    var rest = [];
    wanted.forEach(function (w, i) { if (index[i] < 0) rest.push(i); });
    rest.sort(function (a, b) { return (noWs(wanted[b]).length - noWs(wanted[a]).length) || (a - b); });
    rest.forEach(function (i) {
      var best = -1, bestScore = -1;
      for (var j = 0; j < headers.length; j++) {
        if (taken[j]) continue;
        var score = headerMatchScore(headers[j], wanted[i]);
        if (score > bestScore) {
          bestScore = score;
          best = j;
        }
      }
      if (best >= 0 && bestScore >= 0) {
        index[i] = best;
        taken[best] = true;
      }
    });
    return index;
  }

  // The rows of the table that serves the most wanted columns (the first on
  // ties), each an object over the wanted columns; empty rows dropped.
  function mapTables(tables, wanted) {
    var best = null, bestCount = 0;
    tables.forEach(function (t) {
      var idx = buildColumnIndex(t.headers, wanted);
      var count = idx.filter(function (j) { return j >= 0; }).length;
      if (count > bestCount) {
        bestCount = count;
        best = { table: t, index: idx };
      }
    });
    if (!best) return [];
    var out = [];
    best.table.rows.forEach(function (cells) {
      var row = {}, any = false;
      wanted.forEach(function (w, i) {
        var j = best.index[i];
        var v = j >= 0 && j < cells.length ? String(cells[j] == null ? '' : cells[j]) : '';
        row[w] = v;
        if (v.trim() !== '') any = true;
      });
      if (any) out.push(row);
    });
    return out;
  }

  // ---- the page ------------------------------------------------------------

  function all(root, selector) {
    try {
      return Array.prototype.slice.call(root.querySelectorAll(selector));
    } catch (e) {
      return [];
    }
  }

  function findByText(doc, texts, selectors) {
    var sels = selectors || DEFAULT_SELECTORS;
    var best = null, bestScore = Infinity;
    for (var s = 0; s < sels.length; s++) {
      var els = all(doc, sels[s]);
      for (var e = 0; e < els.length; e++) {
        var el = els[e];
        if (!isVisible(el)) continue;
        var t = textOf(el);
        if (!t || t.length > 40) continue;
        for (var k = 0; k < texts.length; k++) {
          if (t === texts[k]) return el;
          if (t.indexOf(texts[k]) >= 0) {
            var score = t.length - texts[k].length;
            if (score < bestScore) {
              bestScore = score;
              best = el;
            }
          }
        }
      }
    }
    return best;
  }

  function clickEl(el) {
    try {
      el.click();
      return true;
    } catch (e) {
      try {
        el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        return true;
      } catch (e2) {
        return false;
      }
    }
  }

  function isSelectLike(input) {
    try {
      if (input.readOnly || input.disabled) return true;
      if (input.closest('.el-select, .ant-select, .ivu-select, [role=combobox], .el-date-editor, .el-cascader'))
        return true;
      var role = (input.getAttribute('role') || '').toLowerCase();
      if (role === 'combobox' || role === 'listbox') return true;
      var ph = input.getAttribute('placeholder') || '';
      if (/证件类型|请选择|选择/.test(ph) && !/号码|证件号|身份证/.test(ph)) return true;
      return false;
    } catch (e) {
      return true;
    }
  }

  function isTextInput(input) {
    var type = (input.getAttribute('type') || 'text').toLowerCase();
    if (['hidden', 'checkbox', 'radio', 'button', 'submit'].indexOf(type) >= 0) return false;
    return isVisible(input) && !isSelectLike(input);
  }

  function textInputOf(container) {
    if (!container) return null;
    var inputs = all(container, 'input');
    for (var i = 0; i < inputs.length; i++) if (isTextInput(inputs[i])) return inputs[i];
    return null;
  }

  function findIdInput(doc) {
    var items = all(doc, '.el-form-item, .ant-form-item, .ivu-form-item, .form-item');
    for (var i = 0; i < items.length; i++) {
      var label = items[i].querySelector('.el-form-item__label, .ant-form-item-label, .ivu-form-item-label, label');
      if (!label || !isIdLabel(textOf(label))) continue;
      var content = items[i].querySelector('.el-form-item__content, .ant-form-item-control, .ivu-form-item-content') ||
        items[i];
      var found = textInputOf(content);
      if (found) return found;
    }
    var labels = all(doc, 'label');
    for (var l = 0; l < labels.length; l++) {
      if (!isIdLabel(textOf(labels[l]))) continue;
      var forId = labels[l].getAttribute('for');
      if (forId) {
        var target = doc.getElementById(forId);
        if (target && target.tagName === 'INPUT' && !isSelectLike(target)) return target;
      }
      var around = labels[l].closest('.el-form-item, .ant-form-item, .ivu-form-item, .form-item, tr, li, div') ||
        labels[l].parentElement;
      var near = textInputOf(around);
      if (near) return near;
    }
    var inputs = all(doc, 'input');
    var named = /身份证号码|证件号码|身份证号|idCard|id_card|certNo|psnCertNo/i;
    for (var n = 0; n < inputs.length; n++) {
      var el = inputs[n];
      if (!isVisible(el) || isSelectLike(el)) continue;
      var attrs = [el.getAttribute('placeholder'), el.getAttribute('aria-label'), el.getAttribute('name'), el.id];
      if (attrs.some(function (a) { return a && named.test(a); })) return el;
    }
    for (var m = 0; m < inputs.length; m++) {
      var ml = inputs[m].maxLength;
      if ((ml === 18 || ml === 20) && isVisible(inputs[m]) && !isSelectLike(inputs[m])) return inputs[m];
    }
    return null;
  }

  // Sets the value the way typing does, so that the page's framework sees it.
  function fillInput(input, value) {
    try { input.focus(); } catch (e) {}
    var done = false;
    try {
      var setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setter.call(input, value);
      done = true;
    } catch (e) {}
    if (!done) input.value = value;
    ['input', 'change'].forEach(function (name) {
      try { input.dispatchEvent(new Event(name, { bubbles: true })); } catch (e) {}
    });
    try { input.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true })); } catch (e) {}
  }

  function pressQuery(doc) {
    var el = findByText(doc, QUERY_TEXTS, ['button', '.el-button', 'a', '[role=button]', '.ant-btn', 'span', 'div']);
    if (el && textOf(el).length <= 8) return clickEl(el);
    var buttons = all(doc, 'button, .el-button, .ant-btn');
    for (var i = 0; i < buttons.length; i++) {
      if (QUERY_TEXTS.indexOf(textOf(buttons[i])) >= 0) return clickEl(buttons[i]);
    }
    return false;
  }

  function isQueryButtonText(text) { return QUERY_TEXTS.indexOf(text) >= 0; }

  function tablesOf(doc, ownText, out) {
    var seen = [];
    ['.el-table', 'table'].forEach(function (sel) {
      all(doc, sel).forEach(function (t) {
        if (seen.indexOf(t) >= 0) return;
        seen.push(t);
        try {
          var headers = all(t, '.el-table__header-wrapper th, thead th, .el-table__header th')
            .map(function (th) { return textOf(th); })
            .filter(function (s) { return s !== ''; });
          var rows = [];
          all(t, '.el-table__body-wrapper tbody tr, .el-table__body tr, tbody tr').forEach(function (tr) {
            var cells = Array.prototype.slice.call(tr.cells || []).map(function (td) {
              var cell = ownText ? null : td.querySelector('.cell');
              return textOf(cell || td);
            });
            if (cells.join('').trim() !== '') rows.push(cells);
          });
          if (headers.length || rows.length) out.push({ headers: headers, rows: rows });
        } catch (e) {}
      });
    });
    return out;
  }

  // The tables of the page and of every frame we may read.
  function extractTables(doc, withFrames) {
    var out = tablesOf(doc, false, []);
    if (withFrames) {
      all(doc, 'iframe, frame').forEach(function (f) {
        try {
          var inner = f.contentDocument;
          if (inner) extractTables(inner, true).forEach(function (t) { out.push(t); });
        } catch (e) {}
      });
    }
    return out;
  }

  function measure(doc) {
    var rows = 0;
    extractTables(doc, true).forEach(function (t) { rows += t.rows.length; });
    var text = '';
    try { text = doc.body ? doc.body.innerText || '' : ''; } catch (e) {}
    return rows + noWs(text).length;
  }

  // Calls `done` once the page has held still for two checks in a row, or
  // after `tries` checks.
  function waitStable(doc, tries, done) {
    var previous = measure(doc), stable = 0, count = 0;
    function check() {
      count++;
      var m = measure(doc);
      if (m > 40 && Math.abs(m - previous) <= 20) stable++;
      else stable = 0;
      previous = m;
      if (stable >= 2 || count >= tries) done();
      else setTimeout(check, 450);
    }
    setTimeout(check, 600);
  }

  function openPage(doc, menuTexts, done) {
    var el = findByText(doc, menuTexts);
    if (el) clickEl(el);
    setTimeout(done, 500);
  }

  return {
    noWs: noWs, collapse: collapse, isNormalStatus: isNormalStatus, isIdLabel: isIdLabel,
    headerMatchScore: headerMatchScore, buildColumnIndex: buildColumnIndex, mapTables: mapTables,
    textOf: textOf, isVisible: isVisible, findByText: findByText, clickEl: clickEl, isSelectLike: isSelectLike,
    textInputOf: textInputOf, findIdInput: findIdInput, fillInput: fillInput, pressQuery: pressQuery,
    isQueryButtonText: isQueryButtonText, tablesOf: tablesOf, extractTables: extractTables, waitStable: waitStable,
    openPage: openPage
  };
})();
if (typeof module === 'object' && module.exports) module.exports = TamsuYibaoKit;
