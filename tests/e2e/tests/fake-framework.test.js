// The fake AWS's framework on its own (no proxy, no program): routing by host,
// target and REST route, each protocol's answers and error bodies, seeding and reset.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { AwsError, parseQueryParams, restXml, xmlList } from '../fake/protocols.js';
import { createFake } from '../fake/server.js';

const services = [
  {
    name: 'q', hosts: [/^q\.[a-z0-9-]+\.amazonaws\.com$/], protocol: 'query', xmlns: 'urn:q',
    initialState: () => ({ items: [] }),
    actions: {
      PutItem(input, ctx) { ctx.state.items.push({ Name: input.Name, Tags: input.Tags ?? [] }); return { Count: ctx.state.items.length }; },
      ListItems(input, ctx) { return { Items: ctx.state.items, When: new Date(Date.UTC(2024, 0, 2, 3, 4, 5)) }; },
      Fail() { throw new AwsError('NoSuchThing', 'The thing <x> is gone & away', { status: 404 }); },
    },
  },
  {
    name: 'e', hosts: [/^e\.[a-z0-9-]+\.amazonaws\.com$/], protocol: 'ec2', xmlns: 'urn:e',
    actions: { DescribeThings: (input) => ({ thingSet: (input.ThingId ?? []).map((id) => ({ thingId: id })) }) },
  },
  {
    name: 'j', hosts: [/^shared\.[a-z0-9-]+\.amazonaws\.com$/], protocol: 'json', jsonVersion: '1.1', targetPrefix: 'J_1',
    errorNamespace: 'com.example.j', queryCompatible: true, errorShapes: { Bad: 'BadException' },
    actions: { Echo: (input, ctx) => ({ input, region: ctx.region, key: ctx.accessKeyId, at: new Date(1700000000500) }), Boom() { throw new AwsError('Bad', 'bad input'); } },
  },
  {
    name: 'j2', hosts: [/^shared\.[a-z0-9-]+\.amazonaws\.com$/], protocol: 'json', targetPrefix: 'J_2',
    actions: { Who: () => ({ me: 'j2' }) },
  },
  {
    name: 'x', hosts: [/^x\.amazonaws\.com$/], protocol: 'rest-xml',
    routes: [{ method: 'GET', path: '/2020-05-31/things', action: 'ListThings' }],
    actions: {
      ListThings: (input) => restXml('ThingList', 'urn:x', { Quantity: 2, Items: xmlList('ThingSummary', [{ Id: 'a' }, { Id: input.Marker ?? 'b' }]) }),
    },
  },
  {
    name: 'r', hosts: [/^r\.[a-z0-9-]+\.amazonaws\.com$/], protocol: 'rest-json',
    routes: [
      { method: 'GET', path: '/v1/things/:Name', action: 'GetThing' },
      { method: 'PUT', path: '/v1/files/:Key+', action: 'PutFile', status: 201 },
    ],
    actions: {
      GetThing(input) { if (input.Name === 'none') throw new AwsError('ResourceNotFoundException', 'Thing not found: none', { status: 404 }); return { Name: input.Name, Q: input.q }; },
      PutFile: (input) => ({ Key: input.Key, Size: input.body.length, Field: input.field }),
    },
  },
];

describe('the fake AWS framework', () => {
  let fake;
  let server;
  let base;
  before(async () => {
    fake = createFake({ services });
    server = http.createServer((req, res) => fake.handler(req, res));
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    base = `http://127.0.0.1:${server.address().port}`;
  });
  after(() => new Promise((r) => server.close(r)));

  const auth = 'AWS4-HMAC-SHA256 Credential=AKIAFRAMEWORK0000001/20240101/eu-west-2/x/aws4_request, SignedHeaders=host, Signature=00';
  const send = async (host, { method = 'POST', path = '/', headers = {}, body } = {}) => {
    const res = await fetch(base + path, { method, headers: { 'x-forwarded-host': host, authorization: auth, ...headers }, body });
    return { status: res.status, headers: Object.fromEntries(res.headers), text: await res.text() };
  };
  const form = (pairs) => ({ headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(pairs).toString() });

  it('reads query lists, maps and indexes into nested input', () => {
    const input = parseQueryParams(new URLSearchParams('A.member.1.B=x&A.member.2.B=y&Id.1=i-1&Id.2=i-2&M.entry.1.key=k&M.entry.1.value=v&Plain=p'));
    assert.deepEqual(input, { A: [{ B: 'x' }, { B: 'y' }], Id: ['i-1', 'i-2'], M: [{ key: 'k', value: 'v' }], Plain: 'p' });
  });

  it('query: an action\'s effect shows in the next list; lists as <member>, dates in ISO 8601', async () => {
    await send('q.us-east-1.amazonaws.com', form({ Action: 'PutItem', Name: 'a&b', 'Tags.member.1': 't1' }));
    const r = await send('q.us-east-1.amazonaws.com', form({ Action: 'ListItems' }));
    assert.equal(r.status, 200);
    assert.match(r.text, /^<\?xml[^>]*>\n<ListItemsResponse xmlns="urn:q"><ListItemsResult><Items><member><Name>a&amp;b<\/Name><Tags><member>t1<\/member><\/Tags><\/member><\/Items><When>2024-01-02T03:04:05.000Z<\/When><\/ListItemsResult><ResponseMetadata><RequestId>[0-9a-f-]{36}<\/RequestId><\/ResponseMetadata><\/ListItemsResponse>$/);
  });

  it('query: errors as <ErrorResponse> with the status; an unknown action is InvalidAction', async () => {
    const r = await send('q.us-east-1.amazonaws.com', form({ Action: 'Fail' }));
    assert.equal(r.status, 404);
    assert.match(r.text, /<ErrorResponse xmlns="urn:q"><Error><Type>Sender<\/Type><Code>NoSuchThing<\/Code><Message>The thing &lt;x&gt; is gone &amp; away<\/Message><\/Error><RequestId>/);
    const u = await send('q.us-east-1.amazonaws.com', form({ Action: 'Nope' }));
    assert.equal(u.status, 400);
    assert.match(u.text, /<Code>InvalidAction<\/Code>/);
  });

  it('ec2: no Result wrapper, lists as <item>, errors as <Response><Errors>', async () => {
    const r = await send('e.us-east-1.amazonaws.com', form({ Action: 'DescribeThings', 'ThingId.1': 'i-1', 'ThingId.2': 'i-2' }));
    assert.match(r.text, /<DescribeThingsResponse xmlns="urn:e"><requestId>[^<]+<\/requestId><thingSet><item><thingId>i-1<\/thingId><\/item><item><thingId>i-2<\/thingId><\/item><\/thingSet><\/DescribeThingsResponse>$/);
    const e = await send('e.us-east-1.amazonaws.com', form({ Action: 'Missing' }));
    assert.match(e.text, /^<\?xml[^>]*>\n<Response><Errors><Error><Code>InvalidAction<\/Code>/);
  });

  it('json: routed by target among services of one host; region and key from the signature; dates as epoch seconds', async () => {
    const r = await send('shared.eu-west-2.amazonaws.com', { headers: { 'x-amz-target': 'J_1.Echo', 'content-type': 'application/x-amz-json-1.1' }, body: '{"a":[1]}' });
    assert.equal(r.headers['content-type'], 'application/x-amz-json-1.1');
    assert.deepEqual(JSON.parse(r.text), { input: { a: [1] }, region: 'eu-west-2', key: 'AKIAFRAMEWORK0000001', at: 1700000000.5 });
    const w = await send('shared.eu-west-2.amazonaws.com', { headers: { 'x-amz-target': 'J_2.Who' }, body: '{}' });
    assert.deepEqual(JSON.parse(w.text), { me: 'j2' });
  });

  it('json: errors carry the shape in __type and x-amzn-errortype, and the query code when query-compatible', async () => {
    const r = await send('shared.eu-west-2.amazonaws.com', { headers: { 'x-amz-target': 'J_1.Boom' }, body: '{}' });
    assert.equal(r.status, 400);
    assert.equal(r.headers['x-amzn-errortype'], 'BadException');
    assert.equal(r.headers['x-amzn-query-error'], 'Bad;Sender');
    assert.deepEqual(JSON.parse(r.text), { __type: 'com.example.j#BadException', message: 'bad input' });
    const bad = await send('shared.eu-west-2.amazonaws.com', { headers: { 'x-amz-target': 'J_1.Echo' }, body: '{not json' });
    assert.equal(JSON.parse(bad.text).__type, 'com.example.j#SerializationException');
  });

  it('rest-json: path parameters (also greedy), query and body reach the action; the route\'s status', async () => {
    const g = await send('r.us-east-1.amazonaws.com', { method: 'GET', path: '/v1/things/a%20b?q=1' });
    assert.deepEqual([g.status, JSON.parse(g.text)], [200, { Name: 'a b', Q: '1' }]);
    const p = await send('r.us-east-1.amazonaws.com', { method: 'PUT', path: '/v1/files/dir/x.txt', headers: { 'content-type': 'application/json' }, body: '{"field":"f"}' });
    assert.deepEqual([p.status, JSON.parse(p.text)], [201, { Key: 'dir/x.txt', Size: 13, Field: 'f' }]);
    const n = await send('r.us-east-1.amazonaws.com', { method: 'GET', path: '/v1/things/none' });
    assert.equal(n.status, 404);
    assert.equal(n.headers['x-amzn-errortype'], 'ResourceNotFoundException');
    assert.equal(JSON.parse(n.text).message, 'Thing not found: none');
    const m = await send('r.us-east-1.amazonaws.com', { method: 'DELETE', path: '/v1/things/x' });
    assert.equal(m.status, 404);
  });

  it('rest-xml: the action\'s document, with lists of named items; errors as <ErrorResponse>', async () => {
    const r = await send('x.amazonaws.com', { method: 'GET', path: '/2020-05-31/things?Marker=m' });
    assert.equal(r.status, 200);
    assert.match(r.text, /<ThingList xmlns="urn:x"><Quantity>2<\/Quantity><Items><ThingSummary><Id>a<\/Id><\/ThingSummary><ThingSummary><Id>m<\/Id><\/ThingSummary><\/Items><\/ThingList>$/);
    const e = await send('x.amazonaws.com', { method: 'GET', path: '/nothing' });
    assert.equal(e.status, 404);
    assert.match(e.text, /<ErrorResponse><Error><Type>Sender<\/Type><Code>InvalidRequest<\/Code>/);
  });

  it('a host no service serves is a 404 that names it; calls are recorded without secrets', async () => {
    const r = await send('nothing.us-east-1.amazonaws.com', {});
    assert.equal(r.status, 404);
    assert.match(r.text, /no service for host nothing\.us-east-1\.amazonaws\.com/);
    const calls = fake.calls.map((c) => `${c.service}.${c.action} ${c.status}${c.errorCode ? ' ' + c.errorCode : ''}`);
    assert.ok(calls.includes('q.Fail 404 NoSuchThing'), calls.join(', '));
    assert.ok(!JSON.stringify(fake.calls).includes('AKIAFRAMEWORK'));
  });

  it('seed merges into a service\'s state and reset returns to the initial state', () => {
    fake.seed({ q: { items: [{ Name: 'seeded' }] } });
    assert.deepEqual(fake.states.get('q').items, [{ Name: 'seeded' }]);
    assert.throws(() => fake.seed({ nosuch: {} }), /no service nosuch/);
    fake.reset();
    assert.deepEqual(fake.states.get('q').items, []);
    assert.deepEqual(fake.calls, []);
  });
});
