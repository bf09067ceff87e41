// Lambda runs on moto; the fake answers Invoke, which moto runs only in
// containers (absent here): each function answers the payload seeded for it
// (optionally as a function error), or null; the invocations are kept in order.
// Seed: { invoke: { FUNCTION_NAME: { payload: 'text', functionError?: 'Unhandled' } } }
// State: invocations: [{ FunctionName, payload }].
import { AwsError } from '../protocols.js';

const API = '/2015-03-31';
// A function parameter: its name, or a full or partial ARN (with an optional qualifier).
const nameOf = (param) => /(?:^|:)function:([^:]+)/.exec(param)?.[1] ?? param;

export default {
  name: 'lambda',
  hosts: [/^lambda\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'rest-json',
  moto: true,
  // The operations the program makes, so that calls and faults name them.
  routes: [
    { method: 'GET', path: `${API}/functions`, action: 'ListFunctions' },
    { method: 'GET', path: `${API}/functions/:FunctionName/configuration`, action: 'GetFunctionConfiguration' },
    { method: 'PUT', path: `${API}/functions/:FunctionName/configuration`, action: 'UpdateFunctionConfiguration' },
    { method: 'DELETE', path: `${API}/functions/:FunctionName`, action: 'DeleteFunction' },
    { method: 'POST', path: `${API}/functions/:FunctionName/invocations`, action: 'Invoke', status: 200 },
    { method: 'GET', path: `${API}/functions/:FunctionName/policy`, action: 'GetPolicy' },
    { method: 'GET', path: `${API}/event-source-mappings`, action: 'ListEventSourceMappings' },
  ],
  initialState: () => ({ invoke: {}, invocations: [] }),
  actions: {
    async Invoke(input, ctx) {
      const name = nameOf(String(input.FunctionName));
      const fn = await ctx.moto({ method: 'GET', path: `${API}/functions/${encodeURIComponent(name)}`, body: Buffer.alloc(0) });
      if (fn.status !== 200) return { __response: fn };
      const payload = input.body.toString('utf8');
      if (payload !== '') {
        try {
          JSON.parse(payload);
        } catch (e) {
          throw new AwsError('InvalidRequestContentException', `Could not parse request body into json: ${e.message}`);
        }
      }
      ctx.state.invocations.push({ FunctionName: name, payload });
      const answer = ctx.state.invoke[name];
      const headers = { 'content-type': 'application/json', 'x-amz-executed-version': '$LATEST' };
      if (answer?.functionError) headers['x-amz-function-error'] = answer.functionError;
      return { __response: { status: 200, headers, body: answer?.payload ?? 'null' } };
    },
  },
};
