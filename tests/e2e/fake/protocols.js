// Wire formats of the AWS protocols as the SDK v3 clients send and parse them:
// the query protocol (form bodies, XML answers with <member> lists), the EC2
// query protocol (XML answers with <item> lists, no Result wrapper), JSON 1.0/1.1
// (X-Amz-Target), REST-JSON and REST-XML; and one exchange with the emulator
// a service completes.
import http from 'node:http';

export class AwsError extends Error {
  // code: the AWS error code; status: the HTTP status; type: Sender or Receiver.
  constructor(code, message, { status = 400, type = 'Sender' } = {}) {
    super(message);
    this.code = code;
    this.status = status;
    this.type = type;
  }
}

const RAW = Symbol('raw xml');
// A piece of XML written by a service by hand (for shapes the generic writer
// does not cover, such as flattened lists).
export const rawXml = (text) => ({ [RAW]: text });

// A list whose items have their own element name (REST-XML models such as
// CloudFront's <Items><DistributionSummary>...): { Items: xmlList('DistributionSummary', [...]) }.
export const xmlList = (itemName, items) => rawXml(items.map((v) => `<${itemName}>${toXml(v)}</${itemName}>`).join(''));

// A REST-XML answer body: the root element with its namespace around the value.
export function restXml(root, xmlns, value) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<${root}${xmlns ? ` xmlns="${xmlns}"` : ''}>${toXml(value)}</${root}>`;
}

export function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' })[c]);
}

// Writes a JS value as the children of an XML element.
// Arrays become repeated <listItem> elements; Dates ISO 8601 texts.
export function toXml(value, listItem = 'member') {
  if (value === null || value === undefined) return '';
  if (value[RAW] !== undefined) return value[RAW];
  if (Array.isArray(value)) return value.map((v) => `<${listItem}>${toXml(v, listItem)}</${listItem}>`).join('');
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'object') {
    return Object.entries(value)
      .filter(([, v]) => v !== undefined && v !== null)
      .map(([k, v]) => `<${k}>${toXml(v, listItem)}</${k}>`)
      .join('');
  }
  return escapeXml(value);
}

// Query-protocol input: "A.member.1.B=x" style flat pairs to nested values.
// Numeric segments index arrays (1-based); "member" and "entry" before an index
// are list markers and dropped.
export function parseQueryParams(params) {
  const root = {};
  for (const [key, value] of params) {
    const parts = key.split('.').filter((p, i, all) => !((p === 'member' || p === 'entry') && /^\d+$/.test(all[i + 1] ?? '')));
    let node = root;
    for (let i = 0; i < parts.length; i++) {
      const part = /^\d+$/.test(parts[i]) ? Number(parts[i]) - 1 : parts[i];
      const last = i === parts.length - 1;
      if (last) { node[part] = value; break; }
      if (node[part] === undefined) node[part] = /^\d+$/.test(parts[i + 1]) ? [] : {};
      node = node[part];
    }
  }
  return root;
}

// JSON answers: Dates as epoch seconds, the default of the JSON protocols.
export function toJsonText(value) {
  return JSON.stringify(value, function replacer(key, v) {
    const raw = this[key];
    return raw instanceof Date ? raw.getTime() / 1000 : v;
  });
}

export function queryAnswer(action, xmlns, output, requestId) {
  return {
    status: 200,
    headers: { 'content-type': 'text/xml' },
    body: `<?xml version="1.0" encoding="UTF-8"?>\n<${action}Response xmlns="${xmlns}"><${action}Result>${toXml(output ?? {})}</${action}Result><ResponseMetadata><RequestId>${requestId}</RequestId></ResponseMetadata></${action}Response>`,
  };
}

export function queryError(err, xmlns, requestId) {
  return {
    status: err.status,
    headers: { 'content-type': 'text/xml' },
    body: `<?xml version="1.0" encoding="UTF-8"?>\n<ErrorResponse xmlns="${xmlns}"><Error><Type>${err.type}</Type><Code>${escapeXml(err.code)}</Code><Message>${escapeXml(err.message)}</Message></Error><RequestId>${requestId}</RequestId></ErrorResponse>`,
  };
}

export function ec2Answer(action, xmlns, output, requestId) {
  return {
    status: 200,
    headers: { 'content-type': 'text/xml' },
    body: `<?xml version="1.0" encoding="UTF-8"?>\n<${action}Response xmlns="${xmlns}"><requestId>${requestId}</requestId>${toXml(output ?? {}, 'item')}</${action}Response>`,
  };
}

export function ec2Error(err, requestId) {
  return {
    status: err.status,
    headers: { 'content-type': 'text/xml' },
    body: `<?xml version="1.0" encoding="UTF-8"?>\n<Response><Errors><Error><Code>${escapeXml(err.code)}</Code><Message>${escapeXml(err.message)}</Message></Error></Errors><RequestID>${requestId}</RequestID></Response>`,
  };
}

export function jsonAnswer(version, output, status = 200) {
  return { status, headers: { 'content-type': `application/x-amz-json-${version}` }, body: toJsonText(output ?? {}) };
}

// JSON error: the shape name in __type; a query-compatible service (CloudWatch)
// also sends its query error code in x-amzn-query-error.
export function jsonError(err, service) {
  const shape = service.errorShapes?.[err.code] ?? err.code;
  const headers = {
    'content-type': service.protocol === 'rest-json' ? 'application/json' : `application/x-amz-json-${service.jsonVersion ?? '1.0'}`,
    'x-amzn-errortype': shape,
  };
  if (service.queryCompatible) headers['x-amzn-query-error'] = `${err.code};${err.type}`;
  const body = service.protocol === 'rest-json'
    ? { Type: err.type === 'Sender' ? 'User' : 'Service', message: err.message, Message: err.message }
    : { __type: `${service.errorNamespace ?? ''}${service.errorNamespace ? '#' : ''}${shape}`, message: err.message };
  return { status: err.status, headers, body: JSON.stringify(body) };
}

export function restXmlError(err, requestId) {
  return {
    status: err.status,
    headers: { 'content-type': 'text/xml' },
    body: `<?xml version="1.0" encoding="UTF-8"?>\n<ErrorResponse><Error><Type>${err.type}</Type><Code>${escapeXml(err.code)}</Code><Message>${escapeXml(err.message)}</Message></Error><RequestId>${requestId}</RequestId></ErrorResponse>`,
  };
}

// Reading an emulator's XML answer: its top-level elements ([[name, text of
// the element]]), an element's content, and the content at a path of names.
export function xmlChildren(xml) {
  const out = [];
  const text = xml.replace(/^<\?xml[^>]*\?>\s*/, '');
  for (let i = text.indexOf('<'); i >= 0; i = text.indexOf('<', i)) {
    const open = /^<([A-Za-z]+)[^>]*?(\/?)>/.exec(text.slice(i));
    if (!open) break;
    let end = i + open[0].length;
    const tag = new RegExp(`<(/?)${open[1]}(?:\\s[^>]*)?(/?)>`, 'g');
    tag.lastIndex = i;
    for (let depth = 0, t; !open[2] && (t = tag.exec(text));) {
      if (!t[2]) depth += t[1] ? -1 : 1;
      if (depth === 0) { end = tag.lastIndex; break; }
    }
    out.push([open[1], text.slice(i, end)]);
    i = end;
  }
  return out;
}
export const xmlContent = (element) => (element.endsWith('/>') ? '' : element.slice(element.indexOf('>') + 1, element.lastIndexOf('</')));
export const xmlAt = (xml, ...names) => names.reduce((x, n) => {
  const found = x === undefined ? undefined : xmlChildren(x).find(([name]) => name === n);
  return found && xmlContent(found[1]);
}, xml);

// One HTTP exchange with a local server: { status, headers, body }.
export function exchange(port, { method = 'POST', path = '/', headers = {}, body = Buffer.alloc(0) }) {
  return new Promise((resolve, reject) => {
    const h = { ...headers, 'content-length': String(body.length) };
    delete h['transfer-encoding'];
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: h }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}
