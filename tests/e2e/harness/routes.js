// Which local server answers which AWS host, and the small rewrites that make an
// emulator look like the real endpoint to the program.
import zlib from 'node:zlib';
import { credentialScope } from '../fake/server.js';
import { TEST_CREDENTIALS } from './sdk.js';
import { registerSecrets, secretsInText } from './secrets.js';

const REGION = '[a-z]{2}(?:-gov)?-[a-z]+-\\d';

// "bucket.s3.us-east-1.amazonaws.com" -> bucket, or null for the service host itself.
export function s3Bucket(host) {
  const m = new RegExp(`^(.+)\\.s3(?:[.-](${REGION}))?\\.amazonaws\\.com$`).exec(host);
  return m ? m[1] : null;
}

// A GET of an object may ask S3 to answer with headers of its choosing
// (response-content-disposition and the like, as pre-signed download links do);
// fauxqs ignores them, so the proxy sets them on a successful answer as S3 would.
const S3_RESPONSE_OVERRIDES = {
  'response-cache-control': 'cache-control',
  'response-content-disposition': 'content-disposition',
  'response-content-encoding': 'content-encoding',
  'response-content-language': 'content-language',
  'response-content-type': 'content-type',
  'response-expires': 'expires',
};

export function s3ResponseOverrides(req, headers, status) {
  if ((req.method !== 'GET' && req.method !== 'HEAD') || status < 200 || status >= 300) return headers;
  const query = new URL(req.path, 'https://s3.invalid').searchParams;
  for (const [param, header] of Object.entries(S3_RESPONSE_OVERRIDES)) {
    const value = query.get(param);
    if (value !== null) headers[header] = value;
  }
  return headers;
}

// moto answers in its own way where AWS does otherwise; the answer is set
// right here, per operation (X-Amz-Target or Action).
const MOTO_ANSWER_FIXES = {
  // An Elastic IP that is not associated: AWS names no instance or interface, moto an empty one.
  DescribeAddresses: (text) => text.replace(/<(instanceId|networkInterfaceId|associationId|networkInterfaceOwnerId|privateIpAddress)>\s*<\/\1>|<(instanceId|networkInterfaceId|associationId|networkInterfaceOwnerId|privateIpAddress)\/>/g, ''),
  // CloudWatch ListMetrics: moto lists a metric once for each of its datapoints.
  ListMetrics: (text) => {
    const answer = JSON.parse(text);
    if (!Array.isArray(answer.Metrics)) return text;
    const seen = new Set();
    answer.Metrics = answer.Metrics.filter((m) => {
      const key = JSON.stringify([m.Namespace, m.MetricName, (m.Dimensions ?? []).map((d) => `${d.Name}=${d.Value}`).sort()]);
      return !seen.has(key) && seen.add(key);
    });
    return JSON.stringify(answer);
  },
  // Logs Insights: the fields a query names, kept by its id for its results.
  StartQuery: (text, req, memory) => {
    const fields = /^\s*fields\s+([^|]+)/.exec(JSON.parse(req.body.toString('utf8')).queryString ?? '')?.[1];
    const { queryId } = JSON.parse(text);
    if (fields && queryId) memory.set(queryId, fields.split(',').map((f) => f.trim()));
    return text;
  },
  // Logs Insights results: AWS writes @timestamp as "YYYY-MM-DD HH:MM:SS.mmm"
  // (UTC), moto as epoch milliseconds; AWS gives a row's fields in the order
  // the query named them, moto in its own.
  GetQueryResults: (text, req, memory) => {
    const answer = JSON.parse(text);
    const order = memory.get(JSON.parse(req.body.toString('utf8')).queryId) ?? [];
    const rank = (f) => (order.includes(f) ? order.indexOf(f) : order.length);
    answer.results = (answer.results ?? []).map((row) => row
      .map((c) => (c.field === '@timestamp' && /^\d{13}$/.test(c.value) ? { ...c, value: new Date(Number(c.value)).toISOString().replace('T', ' ').replace('Z', '') } : c))
      .sort((a, b) => rank(a.field) - rank(b.field)));
    return JSON.stringify(answer);
  },
};

// And where it reads a request otherwise: the request is put as AWS would take it.
const MOTO_REQUEST_FIXES = {
  // A key pair made without a type is an RSA one at AWS; moto keeps no type for it.
  CreateKeyPair: (body) => (/(?:^|&)KeyType=/.test(body) ? body : `${body}&KeyType=rsa`),
};

const operationOf = (req) => String(req.headers['x-amz-target'] ?? '').split('.').pop()
  || (/(?:^|&)Action=(\w+)/.exec(req.body.toString('latin1'))?.[1] ?? '');

const TEXTUAL = /xml|json|text|html/;

// The error code of an answer in any of the protocols: the JSON __type or
// x-amzn-errortype, or the XML <Code>.
export function errorCodeOf(status, headers, text) {
  if (status < 400) return undefined;
  const header = String(headers['x-amzn-errortype'] ?? '').split(':')[0];
  if (header) return header.split('#').pop();
  const json = /"__type"\s*:\s*"([^"]+)"/.exec(text);
  if (json) return json[1].split('#').pop();
  return /<Code>([^<]+)<\/Code>/.exec(text)?.[1] ?? `HTTP ${status}`;
}

// What the proxy does with moto's answer: self links that moto builds with
// the scheme it was reached by (plain http behind this proxy) point at the
// https endpoint again, an operation's known difference is set right, the
// secrets that pass are registered for the run's scan, and the call is
// recorded with the fake's calls (those of the suite's own SDK, which seeds
// and checks, are left out).
export function motoAnswer(fake, req, raw, upRes, memory = new Map()) {
  const operation = operationOf(req);
  let out = raw;
  let text = '';
  if (TEXTUAL.test(String(upRes.headers['content-type'] ?? 'text/xml'))) {
    text = raw.toString('utf8').replace(/(?<!xmlns=")http:\/\/((?:[a-z0-9-]+\.)*amazonaws\.com)\b/g, 'https://$1');
    if (upRes.statusCode === 200) text = MOTO_ANSWER_FIXES[operation]?.(text, req, memory) ?? text;
    out = Buffer.from(text, 'utf8');
    registerSecrets(secretsInText(text));
  }
  registerSecrets(secretsInText(req.body.toString('utf8')));
  const url = new URL(req.path, 'https://moto.invalid');
  if (credentialScope(req.headers, url.searchParams).accessKeyId !== TEST_CREDENTIALS.accessKeyId) {
    fake.record(req, upRes.statusCode, errorCodeOf(upRes.statusCode, upRes.headers, text));
  }
  return out;
}

// `moto`: the lane's moto ({ port }), when it runs.
export function buildRoutes({ emulators, fake, moto }) {
  const motoHosts = (fake.services ?? []).filter((s) => s.moto).flatMap((s) => s.hosts);
  // What the answers' fixes keep between calls (the fields of each Insights query).
  const memory = new Map();
  // A call of a service moto serves goes to the fake when the fake wants it (an
  // armed fault, an action moto lacks), else to moto.
  const toMoto = (req) => {
    // moto's server decompresses a gzip body (the SDK compresses large
    // PutMetricData calls) and then moto tries again and fails: it gets the
    // body as it is meant.
    if (/gzip/.test(req.headers['content-encoding'] ?? '')) {
      req.body = zlib.gunzipSync(req.body);
      delete req.headers['content-encoding'];
    }
    if (!moto || fake.wants(req)) return { port: fake.port, keepHost: true, via: 'fake', headers: req.headers, body: req.body };
    // moto finds the service of a request by its signature's scope, and takes
    // most unsigned requests for S3: an unsigned one gets a scope from its host
    // (moto checks no signature).
    if (!req.headers.authorization && !/[?&]X-Amz-Credential=/.test(req.path)) {
      const [label, second] = req.host.split('.');
      const region = new RegExp(`^${REGION}$`).test(second) ? second : 'us-east-1';
      req.headers.authorization = `AWS4-HMAC-SHA256 Credential=UNSIGNED/20000101/${region}/${label === 'email' ? 'ses' : label}/aws4_request, SignedHeaders=host, Signature=0`;
    }
    const fix = MOTO_REQUEST_FIXES[operationOf(req)];
    if (fix) req.body = Buffer.from(fix(req.body.toString('utf8')), 'utf8');
    return { port: moto.port, keepHost: true, via: 'moto', headers: req.headers, body: req.body, rewriteResponse: (raw, upRes) => motoAnswer(fake, req, raw, upRes, memory) };
  };
  const sqsPlaceholder = 'http://sqs.emulator.invalid';
  const fakeStates = fake.services?.find((s) => s.name === 'states');
  const routes = [
    {
      name: 'dynalite',
      match: (h) => new RegExp(`^dynamodb\\.${REGION}\\.amazonaws\\.com$`).test(h),
      forward: () => ({ port: emulators.dynalite }),
    },
    {
      // fauxqs serves S3 path-style: the bucket moves from the host into the path.
      name: 'fauxqs-s3',
      match: (h) => new RegExp(`^(?:.+\\.)?s3(?:[.-]${REGION})?\\.amazonaws\\.com$`).test(h),
      forward: (req) => {
        const bucket = s3Bucket(req.host);
        return {
          port: emulators.fauxqs,
          path: bucket ? `/${bucket}${req.path.startsWith('/') ? '' : '/'}${req.path}` : req.path,
          responseHeaders: (headers, upRes) => s3ResponseOverrides(req, headers, upRes.statusCode),
        };
      },
    },
    {
      name: 'fauxqs-sns',
      match: (h) => new RegExp(`^sns\\.${REGION}\\.amazonaws\\.com$`).test(h),
      forward: () => ({ port: emulators.fauxqs }),
    },
    {
      // local-aws-sqs names its queues under a placeholder host; the program must
      // see (and send back) the real https endpoint, since the SDK sends each
      // call to its queue URL's host.
      name: 'local-aws-sqs',
      match: (h) => new RegExp(`^sqs\\.${REGION}\\.amazonaws\\.com$`).test(h),
      forward: (req) => {
        const real = `https://${req.host}`;
        const text = req.body.toString('utf8')
          .split(real).join(sqsPlaceholder)
          .split(encodeURIComponent(real)).join(encodeURIComponent(sqsPlaceholder));
        return {
          port: emulators['local-aws-sqs'],
          body: Buffer.from(text, 'utf8'),
          rewriteResponse: (raw) => Buffer.from(raw.toString('utf8').split(sqsPlaceholder).join(real), 'utf8'),
        };
      },
    },
    {
      // Step Functions runs on moto, whose executions never run (each stays
      // RUNNING until stopped, its history canned). Once a test seeds the
      // fake's Step Functions, until fakeAdmin.reset(), it runs on
      // stepfunctions-local, which runs them (the graph of a real run, its
      // history, a failed run to redrive): the operations that emulator lacks
      // go to the fake's module (the actions it lists), every other to it.
      name: 'stepfunctions-local',
      match: (h) => new RegExp(`^states\\.${REGION}\\.amazonaws\\.com$`).test(h),
      forward: (req) => {
        if (!fake.states?.get('states')?.runs) return toMoto(req);
        const operation = /^AWSStepFunctions\.(\w+)$/.exec(String(req.headers['x-amz-target'] ?? ''))?.[1];
        if (operation && fakeStates && Object.hasOwn(fakeStates.actions, operation)) return { port: fake.port, keepHost: true, via: 'fake' };
        return { port: emulators['stepfunctions-local'] };
      },
    },
    {
      // SES v2 and the classic SendEmail/SendRawEmail go to aws-ses-v2-local;
      // the other classic actions to the fake when it serves them.
      name: 'ses',
      match: (h) => new RegExp(`^email\\.${REGION}\\.amazonaws\\.com$`).test(h),
      forward: (req) => {
        if (req.path.startsWith('/v2/')) return { port: emulators['aws-ses-v2-local'] };
        const action = new URLSearchParams(req.body.toString('utf8')).get('Action');
        if (action === 'SendEmail' || action === 'SendRawEmail') return { port: emulators['aws-ses-v2-local'] };
        if (motoHosts.some((re) => re.test(req.host))) return toMoto(req);
        if (fake.hosts.some((re) => re.test(req.host))) return { port: fake.port, keepHost: true };
        return { answer: { status: 501, text: `test proxy: no emulator or fake serves SES ${action}\n`, note: `no emulator or fake serves SES ${action}` } };
      },
    },
    {
      name: 'moto',
      match: (h) => motoHosts.some((re) => re.test(h)),
      forward: toMoto,
    },
    {
      name: 'fake',
      match: (h) => fake.hosts.some((re) => re.test(h)),
      forward: () => ({ port: fake.port, keepHost: true }),
    },
  ];
  return routes;
}
