// The planned reading of XML answers into the SDK's output shapes against the
// SDK's own reading, which it has to give exactly: services' answers sent
// through their clients, and generated answers for the output shape of every
// operation of each XML service the page uses.
import { XmlShapeDeserializer } from '@aws-sdk/core/protocols';
import * as cloudformation from '@aws-sdk/client-cloudformation';
import * as cloudwatch from '@aws-sdk/client-cloudwatch';
import * as ec2 from '@aws-sdk/client-ec2';
import * as eb from '@aws-sdk/client-elastic-beanstalk';
import * as iam from '@aws-sdk/client-iam';
import * as s3 from '@aws-sdk/client-s3';
import * as ses from '@aws-sdk/client-ses';
import * as sns from '@aws-sdk/client-sns';
import * as sts from '@aws-sdk/client-sts';
import { NormalizedSchema } from '@smithy/core/schema';
import { describe, expect, it } from 'vitest';
import { XML_ANSWERS, type XmlAnswer } from '../testing/xmlAnswers';
import { SDK_READ_SCHEMA } from './xmlShapes';

type ReadSchema = XmlShapeDeserializer['readSchema'];
const proto = XmlShapeDeserializer.prototype as XmlShapeDeserializer & { [SDK_READ_SCHEMA]?: ReadSchema };

// Runs `f` with the SDK's own reading in place of the planned one.
async function withSdkReading<T>(f: () => Promise<T> | T): Promise<T> {
  const planned = proto.readSchema;
  proto.readSchema = proto[SDK_READ_SCHEMA]!;
  try {
    return await f();
  } finally {
    proto.readSchema = planned;
  }
}

// A value written out so that key order, classes, dates and bytes all count.
function shape(v: unknown, seen = new Set<unknown>()): unknown {
  if (v instanceof Date) return ['Date', Number.isNaN(v.getTime()) ? 'invalid' : v.toISOString()];
  if (v instanceof Uint8Array) return ['bytes', ...v];
  if (typeof v === 'bigint') return ['bigint', String(v)];
  if (typeof v === 'number' && Number.isNaN(v)) return 'NaN';
  if (typeof v === 'function') return `function ${v.name}`;
  if (v === null || typeof v !== 'object') return v;
  if (seen.has(v)) return 'cycle';
  seen.add(v);
  const keys = Reflect.ownKeys(v).filter((k) => k !== '$response' && k !== 'stack');
  const out = [Array.isArray(v) ? '[' : (v.constructor?.name ?? 'null'), ...keys.map((k) => [String(k), shape((v as Record<PropertyKey, unknown>)[k], seen)])];
  if (v instanceof Error) out.push(['message', v.message], ['name', v.name]);
  seen.delete(v);
  return out;
}

async function outcome(f: () => unknown): Promise<unknown> {
  try {
    return ['gives', shape(await f())];
  } catch (e) {
    return ['fails', shape(e)];
  }
}

const CLIENTS = {
  ec2: ec2.EC2Client,
  s3: s3.S3Client,
  iam: iam.IAMClient,
  sns: sns.SNSClient,
  cloudwatch: cloudwatch.CloudWatchClient,
  cloudformation: cloudformation.CloudFormationClient
} as const;
const MODULES: Record<keyof typeof CLIENTS, Record<string, unknown>> = { ec2, s3, iam, sns, cloudwatch, cloudformation };

function send({ xml, call }: XmlAnswer): Promise<unknown> {
  const { client, command, input = {}, status = 200 } = call!;
  const Client = CLIENTS[client] as unknown as new (config: object) => { send(c: unknown): Promise<unknown> };
  const Command = MODULES[client][command] as new (input: object) => unknown;
  const c = new Client({
    region: 'us-east-1',
    credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
    maxAttempts: 1,
    requestHandler: {
      handle: async () => ({
        response: {
          statusCode: status,
          headers: { 'content-type': 'text/xml' },
          body: new ReadableStream<Uint8Array>({
            start(controller) {
              controller.enqueue(new TextEncoder().encode(xml));
              controller.close();
            }
          })
        }
      })
    }
  });
  return c.send(new Command(input));
}

describe('the planned reading gives what the SDK reading gives', () => {
  it('is the reading of the SDK build the tests load', () => {
    expect(proto[SDK_READ_SCHEMA]).toBeTypeOf('function');
    expect(proto.readSchema).not.toBe(proto[SDK_READ_SCHEMA]);
  });
  it.each(XML_ANSWERS.filter((a) => a.call).map((a) => [a.what, a]))('%s', async (_, answer) => {
    const planned = await outcome(() => send(answer));
    const sdk = await withSdkReading(() => outcome(() => send(answer)));
    expect(planned).toEqual(sdk);
    // The answers are read, not refused as the SDK's internal errors would be.
    expect(JSON.stringify(planned)).not.toContain('unhandled schema type');
  });
});

// --- generated answers --------------------------------------------------------

function generator(seed: number) {
  let s = seed;
  const next = () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  const TEXT = ['', 'text', 'a & b', '  ', 'true', '12', '\n'];
  const NUMBER = ['1', '-2.5', '1e3', 'NaN', 'x', '', '007'];
  const BOOLEAN = ['true', 'false', 'TRUE', 'x'];
  const TIME = ['2024-05-12T10:00:00Z', '2024-05-12T10:00:00.123+02:00', 'Sun, 12 May 2024 10:00:00 GMT', '1715508000', '1715508000.5', 'garbage'];
  const BLOB = ['aGVsbG8=', '', '!!'];
  const xmlName = (ns: NormalizedSchema, fallback: string) => (ns.getMergedTraits().xmlName as string | undefined) ?? fallback;

  const value = (ns: NormalizedSchema, depth: number): unknown => {
    if (depth > 6 || next() < 0.04) return pick(['', 'stray', { stray: '1' }, ['a', 'b']]);
    if (ns.isUnitSchema()) return '';
    if (ns.isListSchema()) {
      const item = ns.getValueSchema();
      const items = () => (next() < 0.5 ? value(item, depth + 1) : [value(item, depth + 1), value(item, depth + 1)]);
      if (ns.getMergedTraits().xmlFlattened) return items();
      return next() < 0.15 ? '' : { [xmlName(item, 'member')]: items() };
    }
    if (ns.isMapSchema()) {
      const entry = () => ({ [xmlName(ns.getKeySchema(), 'key')]: pick(['k1', 'k2', '__proto__']), [xmlName(ns.getValueSchema(), 'value')]: value(ns.getValueSchema(), depth + 1) });
      const entries = next() < 0.5 ? entry() : [entry(), entry()];
      return ns.getMergedTraits().xmlFlattened ? entries : { entry: entries };
    }
    if (ns.isStructSchema()) {
      const out: Record<string, unknown> = {};
      const members = [...ns.structIterator()];
      const chosen = ns.isUnionSchema() ? [pick(members)] : members.filter(() => next() < 0.6);
      for (const [name, member] of chosen) {
        const traits = member.getMergedTraits();
        const key = !traits.httpPayload ? ((member.getMemberTraits().xmlName as string | undefined) ?? name) : xmlName(member, member.getName() ?? name);
        out[key] = value(member, depth + 1);
      }
      if (next() < 0.1) out.Unknown = 'x';
      return out;
    }
    if (ns.isDocumentSchema()) return { a: pick(TEXT), b: [pick(TEXT)] };
    if (ns.isTimestampSchema()) return pick(TIME);
    if (ns.isBooleanSchema()) return pick(BOOLEAN);
    if (ns.isNumericSchema() || ns.isBigIntegerSchema() || ns.isBigDecimalSchema()) return pick(NUMBER);
    if (ns.isBlobSchema()) return pick(BLOB);
    return pick(TEXT);
  };
  return value;
}

// Operation schemas: [9, namespace, name, traits, input, output].
const operations = (module: Record<string, unknown>) =>
  Object.entries(module).filter(([name, v]) => name.endsWith('$') && Array.isArray(v) && v[0] === 9).map(([, v]) => v as unknown[]);

const SERVICES: [string, Record<string, unknown>][] = [
  ['EC2', ec2],
  ['S3', s3],
  ['IAM', iam],
  ['SNS', sns],
  ['CloudWatch', cloudwatch],
  ['CloudFormation', cloudformation],
  ['SES', ses],
  ['Elastic Beanstalk', eb],
  ['STS', sts]
];

describe('the planned reading on generated answers', () => {
  const settings = (httpBindings: boolean) => ({
    timestampFormat: { useTrait: true, default: 5 as const },
    httpBindings,
    xmlNamespace: 'urn:x',
    serviceNamespace: 'x',
    serializeEmptyLists: true
  });
  it.each(SERVICES)('gives what the SDK reading gives for every output shape of %s', async (_, module) => {
    const ops = operations(module);
    expect(ops.length).toBeGreaterThan(5);
    const value = generator(ops.length);
    let read = 0;
    for (const op of ops) {
      const output = NormalizedSchema.of(op[5] as Parameters<typeof NormalizedSchema.of>[0]);
      for (const httpBindings of [false, true]) {
        const d = new XmlShapeDeserializer(settings(httpBindings));
        for (let k = 0; k < 3; k++) {
          const answer = value(output, 0);
          const planned = await outcome(() => d.readSchema(output, answer));
          const sdk = await withSdkReading(() => outcome(() => d.readSchema(output, answer)));
          expect(planned, `${String(op[2])}: ${JSON.stringify(answer)}`).toEqual(sdk);
          read++;
        }
      }
    }
    expect(read).toBe(ops.length * 6);
  });
});
