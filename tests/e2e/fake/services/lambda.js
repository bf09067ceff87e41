// Lambda (REST-JSON): functions and their configuration (updates persist),
// Invoke answering a canned payload per function (optionally as a function
// error), event source mappings, and a resource policy per function.
// Seed: { functions: [{ FunctionName, Runtime?, MemorySize?, Timeout?, Handler?, Role?,
//   Environment?: { Variables }, LastModified?,
//   invoke?: { payload: 'text', functionError?: 'Unhandled' },
//   policy?: { Statement: [...] } }],
//   eventSourceMappings: [{ FunctionName, EventSourceArn, State? }] }
// State: functions, eventSourceMappings, and invocations ({ FunctionName, payload }, in order).
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const API = '/2015-03-31';
const MAX_ITEMS = 10000;
const RESERVED_KEYS = new Set([
  '_HANDLER', '_X_AMZN_TRACE_ID', 'AWS_DEFAULT_REGION', 'AWS_REGION', 'AWS_EXECUTION_ENV', 'AWS_LAMBDA_FUNCTION_NAME',
  'AWS_LAMBDA_FUNCTION_MEMORY_SIZE', 'AWS_LAMBDA_FUNCTION_VERSION', 'AWS_LAMBDA_INITIALIZATION_TYPE', 'AWS_LAMBDA_LOG_GROUP_NAME',
  'AWS_LAMBDA_LOG_STREAM_NAME', 'AWS_ACCESS_KEY', 'AWS_ACCESS_KEY_ID', 'AWS_SECRET_ACCESS_KEY', 'AWS_SESSION_TOKEN',
  'AWS_LAMBDA_RUNTIME_API', 'LAMBDA_TASK_ROOT', 'LAMBDA_RUNTIME_DIR',
]);

const invalid = (message) => new AwsError('InvalidParameterValueException', message);
// The service writes its dates with an offset without a colon.
const lambdaDate = (d = new Date()) => d.toISOString().replace('Z', '+0000');

// A function parameter: its name, or a full or partial ARN (with an optional qualifier).
const nameOf = (param) => /(?:^|:)function:([^:]+)/.exec(param)?.[1] ?? param;
const functionArn = (ctx, name) => `arn:aws:lambda:${ctx.region}:${ctx.account}:function:${name}`;

function find(ctx, param) {
  const name = nameOf(String(param ?? ''));
  const fn = ctx.state.functions.find((f) => f.FunctionName === name);
  if (!fn) throw new AwsError('ResourceNotFoundException', `Function not found: ${functionArn(ctx, name)}`, { status: 404 });
  return fn;
}

function configuration(fn, ctx) {
  const { invoke, policy, ...fields } = fn;
  return {
    FunctionArn: functionArn(ctx, fn.FunctionName),
    Runtime: 'nodejs20.x',
    Role: `arn:aws:iam::${ctx.account}:role/${fn.FunctionName}-role`,
    Handler: 'index.handler',
    CodeSize: 1024,
    Description: '',
    Timeout: 3,
    MemorySize: 128,
    Version: '$LATEST',
    PackageType: 'Zip',
    Architectures: ['x86_64'],
    State: 'Active',
    LastUpdateStatus: 'Successful',
    ...fields,
  };
}

function mappingAnswer(m, ctx) {
  const { FunctionName, ...fields } = m;
  return { BatchSize: 10, State: 'Enabled', LastModified: new Date(0), ...fields, FunctionArn: functionArn(ctx, FunctionName) };
}

function wholeNumber(value, name, min, max) {
  if (value === undefined) return undefined;
  const n = Number(value);
  if (!Number.isInteger(n) || n < min || n > max) throw invalid(`${name} must be between ${min} and ${max}.`);
  return n;
}

function checkedVariables(variables) {
  const out = {};
  for (const [key, value] of Object.entries(variables ?? {})) {
    if (!/^[a-zA-Z][a-zA-Z0-9_]+$/.test(key)) throw invalid(`Environment variable key ${key} is not valid: keys start with a letter and hold only letters, digits and underscores.`);
    if (RESERVED_KEYS.has(key)) throw invalid(`Lambda was unable to configure your environment variables because the environment variables you have provided contains reserved keys that are currently not supported for modification. Reserved keys used in this request: ${key}`);
    out[key] = String(value);
  }
  return out;
}

export default {
  name: 'lambda',
  hosts: [/^lambda\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'rest-json',
  routes: [
    { method: 'GET', path: `${API}/functions`, action: 'ListFunctions' },
    { method: 'GET', path: `${API}/functions/:FunctionName/configuration`, action: 'GetFunctionConfiguration' },
    { method: 'PUT', path: `${API}/functions/:FunctionName/configuration`, action: 'UpdateFunctionConfiguration' },
    { method: 'DELETE', path: `${API}/functions/:FunctionName`, action: 'DeleteFunction' },
    { method: 'POST', path: `${API}/functions/:FunctionName/invocations`, action: 'Invoke' },
    { method: 'GET', path: `${API}/functions/:FunctionName/policy`, action: 'GetPolicy' },
    { method: 'GET', path: `${API}/event-source-mappings`, action: 'ListEventSourceMappings' },
  ],
  initialState: () => ({ functions: [], eventSourceMappings: [], invocations: [] }),
  seed(state, data) {
    for (const f of data.functions ?? []) state.functions.push({ LastModified: lambdaDate(), ...f });
    for (const m of data.eventSourceMappings ?? []) state.eventSourceMappings.push({ UUID: crypto.randomUUID(), ...m });
  },
  actions: {
    ListFunctions(input, ctx) {
      const size = wholeNumber(input.MaxItems, 'MaxItems', 1, MAX_ITEMS) ?? 50;
      let from = 0;
      if (input.Marker !== undefined) {
        from = Number(input.Marker);
        if (!Number.isInteger(from) || from < 0 || from > ctx.state.functions.length) throw invalid('Invalid marker.');
      }
      const page = ctx.state.functions.slice(from, from + size);
      return {
        Functions: page.map((f) => configuration(f, ctx)),
        ...(from + size < ctx.state.functions.length ? { NextMarker: String(from + size) } : {}),
      };
    },
    GetFunctionConfiguration(input, ctx) {
      return configuration(find(ctx, input.FunctionName), ctx);
    },
    UpdateFunctionConfiguration(input, ctx) {
      const fn = find(ctx, input.FunctionName);
      const changes = {};
      const memory = wholeNumber(input.MemorySize, 'MemorySize', 128, 10240);
      const timeout = wholeNumber(input.Timeout, 'Timeout', 1, 900);
      if (memory !== undefined) changes.MemorySize = memory;
      if (timeout !== undefined) changes.Timeout = timeout;
      if (input.Handler !== undefined) {
        if (String(input.Handler) === '') throw invalid('Handler must not be empty.');
        changes.Handler = String(input.Handler);
      }
      if (input.Environment !== undefined) changes.Environment = { Variables: checkedVariables(input.Environment.Variables) };
      Object.assign(fn, changes, { LastModified: lambdaDate(), RevisionId: crypto.randomUUID() });
      return configuration(fn, ctx);
    },
    DeleteFunction(input, ctx) {
      const fn = find(ctx, input.FunctionName);
      ctx.state.functions = ctx.state.functions.filter((f) => f !== fn);
      ctx.state.eventSourceMappings = ctx.state.eventSourceMappings.filter((m) => m.FunctionName !== fn.FunctionName);
      return { __response: { status: 204, headers: {}, body: '' } };
    },
    Invoke(input, ctx) {
      const fn = find(ctx, input.FunctionName);
      const payload = input.body.toString('utf8');
      if (payload !== '') {
        try {
          JSON.parse(payload);
        } catch (e) {
          throw new AwsError('InvalidRequestContentException', `Could not parse request body into json: ${e.message}`);
        }
      }
      ctx.state.invocations.push({ FunctionName: fn.FunctionName, payload });
      const headers = { 'content-type': 'application/json', 'x-amz-executed-version': '$LATEST' };
      if (fn.invoke?.functionError) headers['x-amz-function-error'] = fn.invoke.functionError;
      return { __response: { status: 200, headers, body: fn.invoke?.payload ?? 'null' } };
    },
    GetPolicy(input, ctx) {
      const fn = find(ctx, input.FunctionName);
      if (!fn.policy) throw new AwsError('ResourceNotFoundException', 'The resource you requested does not exist.', { status: 404 });
      const Statement = (fn.policy.Statement ?? []).map((s) => ({ Resource: functionArn(ctx, fn.FunctionName), ...s }));
      return { Policy: JSON.stringify({ Version: '2012-10-17', Id: 'default', Statement }), RevisionId: crypto.randomUUID() };
    },
    ListEventSourceMappings(input, ctx) {
      const name = input.FunctionName === undefined ? undefined : nameOf(input.FunctionName);
      const list = ctx.state.eventSourceMappings.filter((m) => (name === undefined || m.FunctionName === name)
        && (input.EventSourceArn === undefined || m.EventSourceArn === input.EventSourceArn));
      return { EventSourceMappings: list.map((m) => mappingAnswer(m, ctx)) };
    },
  },
};
