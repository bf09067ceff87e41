import type { HistoryEvent } from '@aws-sdk/client-sfn';
import { describe, expect, it } from 'vitest';
import {
  definitionToGraph,
  executionGraph,
  layoutGraph,
  resolveLinkedResource,
  statusFromHistory,
  type StateInfo,
  type StepGraphEdge
} from './graph';

const def = (states: Record<string, unknown>, startAt = Object.keys(states)[0]) => JSON.stringify({ StartAt: startAt, States: states });

// The edges as [id, source, target, label]: what tells two edges apart on screen.
const edgeRows = (edges: StepGraphEdge[]) => edges.map((e) => [e.id, e.source, e.target, e.label ?? null]);

const PASS_CHAIN = def({ A: { Type: 'Pass', Next: 'B' }, B: { Type: 'Pass', Next: 'C' }, C: { Type: 'Succeed' } });

const PARALLEL = def({
  P: {
    Type: 'Parallel',
    Branches: [
      { StartAt: 'A', States: { A: { Type: 'Pass', Next: 'A2' }, A2: { Type: 'Pass', End: true } } },
      { StartAt: 'B', States: { B: { Type: 'Wait', Seconds: 1, End: true } } }
    ],
    Next: 'Done'
  },
  Done: { Type: 'Succeed' }
});

const MAP_PROCESSOR = def({ M: { Type: 'Map', ItemProcessor: { StartAt: 'Work', States: { Work: { Type: 'Task', Resource: 'arn:aws:lambda:us-east-1:1:function:w', End: true } } }, End: true } });
const MAP_ITERATOR = def({ M: { Type: 'Map', Iterator: { StartAt: 'Work', States: { Work: { Type: 'Pass', End: true } } }, End: true } });

const CHOICE = def({
  C: {
    Type: 'Choice',
    Choices: [
      { Variable: '$.a', NumericEquals: 1, Next: 'X' },
      { Variable: '$.a', NumericEquals: 2, Next: 'X' },
      { Variable: '$.a', NumericEquals: 3 }
    ],
    Default: 'Y'
  },
  X: { Type: 'Succeed' },
  Y: { Type: 'Fail' }
});

const CATCH = def({
  T: { Type: 'Task', Resource: 'arn:aws:lambda:us-east-1:1:function:t', Catch: [{ ErrorEquals: ['States.ALL'], Next: 'Handle' }, { ErrorEquals: ['X'] }], Retry: [{ ErrorEquals: ['States.ALL'] }], End: true },
  Handle: { Type: 'Pass', End: true }
});

const CHOICE_OVER_WAIT = def({
  Route: { Type: 'Choice', Choices: [{ Variable: '$.x', BooleanEquals: true, Next: 'Hold' }], Default: 'Pack' },
  Hold: { Type: 'Wait', Seconds: 5, Next: 'Pack' },
  Pack: { Type: 'Succeed' }
});

// A Parallel inside a branch: its own branches take its bare name as their prefix.
const NESTED = def({
  Outer: { Type: 'Parallel', Branches: [{ StartAt: 'Inner', States: { Inner: { Type: 'Parallel', Branches: [{ StartAt: 'Leaf', States: { Leaf: { Type: 'Pass', End: true } } }], End: true } } }], End: true }
});

describe('definitionToGraph', () => {
  it.each([
    ['a Pass chain', PASS_CHAIN, ['A', 'B', 'C'], [['e-A-B', 'A', 'B', null], ['e-B-C', 'B', 'C', null]]],
    [
      'a Parallel state',
      PARALLEL,
      ['P', 'P.branch_0.A', 'P.branch_0.A2', 'P.branch_1.B', 'Done'],
      [
        ['e-P-Done', 'P', 'Done', null],
        ['e-P.branch_0.A-P.branch_0.A2', 'P.branch_0.A', 'P.branch_0.A2', null],
        ['e-P-P.branch_0.A', 'P', 'P.branch_0.A', null],
        ['e-P-P.branch_1.B', 'P', 'P.branch_1.B', null]
      ]
    ],
    ['a Map with an item processor', MAP_PROCESSOR, ['M', 'M.map.Work'], [['e-M-M.map.Work', 'M', 'M.map.Work', null]]],
    ['a Map with an iterator', MAP_ITERATOR, ['M', 'M.map.Work'], [['e-M-M.map.Work', 'M', 'M.map.Work', null]]],
    [
      'a Choice with a default',
      CHOICE,
      ['C', 'X', 'Y'],
      [
        ['e-C-X', 'C', 'X', 'Choice'],
        ['e-C-X', 'C', 'X', 'Choice'],
        ['e-C-Y-default', 'C', 'Y', 'Default']
      ]
    ],
    ['a catcher', CATCH, ['T', 'Handle'], [['e-T-Handle-catch', 'T', 'Handle', 'Catch']]],
    [
      'a Parallel inside a branch',
      NESTED,
      ['Outer', 'Outer.branch_0.Inner', 'Inner.branch_0.Leaf'],
      [
        ['e-Outer.branch_0.Inner-Inner.branch_0.Leaf', 'Outer.branch_0.Inner', 'Inner.branch_0.Leaf', null],
        ['e-Outer-Outer.branch_0.Inner', 'Outer', 'Outer.branch_0.Inner', null]
      ]
    ],
    ['text that is not JSON', '{"StartAt": ', [], []],
    ['a document without States', JSON.stringify({ StartAt: 'A' }), [], []]
  ])('%s', (_name, definition, ids, edges) => {
    const graph = definitionToGraph(definition);
    expect(graph.nodes.map((n) => n.id)).toEqual(ids);
    expect(edgeRows(graph.edges)).toEqual(edges);
  });

  it('builds each node from its state and each edge as a smooth step; catchers animated in red', () => {
    const { nodes, edges } = definitionToGraph(CATCH);
    const raw = JSON.parse(CATCH).States.T;
    expect(nodes[0]).toEqual({ id: 'T', type: 'stepNode', data: { label: 'T', type: 'Task', status: 'PENDING', raw }, position: { x: 0, y: 0 } });
    expect(edges).toEqual([{ id: 'e-T-Handle-catch', source: 'T', target: 'Handle', type: 'smoothstep', label: 'Catch', animated: true, style: 'stroke: #ef4444' }]);
    const plain = definitionToGraph(PASS_CHAIN).edges[0];
    expect(plain).toEqual({ id: 'e-A-B', source: 'A', target: 'B', type: 'smoothstep' });
  });

  it('keeps the bare name as the label of a state inside a branch', () => {
    const node = definitionToGraph(PARALLEL).nodes.find((n) => n.id === 'P.branch_1.B');
    expect(node?.data).toMatchObject({ label: 'B', type: 'Wait' });
  });
});

describe('layoutGraph', () => {
  it('places every node as 200 x 50 by its top-left corner, layer under layer from the top', () => {
    const { nodes: built, edges } = definitionToGraph(PASS_CHAIN);
    const { nodes, edges: out } = layoutGraph(built, edges);
    expect(out).toBe(edges);
    // One node per layer: the same column, 50 px of layer spacing between 50 px high boxes.
    expect(nodes.map((n) => n.position)).toEqual([
      { x: 0, y: 0 },
      { x: 0, y: 100 },
      { x: 0, y: 200 }
    ]);
    expect(nodes.every((n) => n.targetPosition === 'top' && n.sourcePosition === 'bottom')).toBe(true);
  });

  it('puts the branches of a Parallel side by side, at least 50 px apart, under their state', () => {
    const built = definitionToGraph(PARALLEL);
    const { nodes } = layoutGraph(built.nodes, built.edges);
    const at = (id: string) => nodes.find((n) => n.id === id)!.position;
    expect(at('P.branch_0.A').y).toBe(at('P.branch_1.B').y);
    expect(at('P.branch_0.A').y - at('P').y).toBe(100);
    expect(Math.abs(at('P.branch_1.B').x - at('P.branch_0.A').x)).toBeGreaterThanOrEqual(250);
  });

  it('runs left to right with the side connection points for another direction', () => {
    const { nodes: built, edges } = definitionToGraph(PASS_CHAIN);
    const { nodes } = layoutGraph(built, edges, 'LR');
    expect(nodes.map((n) => n.position)).toEqual([
      { x: 0, y: 0 },
      { x: 250, y: 0 },
      { x: 500, y: 0 }
    ]);
    expect(nodes.every((n) => n.targetPosition === 'left' && n.sourcePosition === 'right')).toBe(true);
  });

  it('keeps a transition that skips a layer clear of the state it passes', () => {
    const built = definitionToGraph(CHOICE_OVER_WAIT);
    const { nodes } = layoutGraph(built.nodes, built.edges);
    const at = (id: string) => nodes.find((n) => n.id === id)!.position;
    // Route's default runs straight down to Pack: Hold stands wholly beside that line (with room for its label).
    expect(at('Route').x).toBe(at('Pack').x);
    const line = at('Route').x + 100;
    const clear = line <= at('Hold').x - 30 || line >= at('Hold').x + 200 + 30;
    expect(clear, `the line at ${line} and Hold from ${at('Hold').x}`).toBe(true);
    expect(at('Hold').y - at('Route').y).toBe(100);
  });

  it('lays out a definition whose transition names a state it does not have', () => {
    const { nodes: built, edges } = definitionToGraph(def({ A: { Type: 'Pass', Next: 'Nowhere' } }));
    const { nodes } = layoutGraph(built, edges);
    expect(nodes.map((n) => n.position)).toEqual([{ x: 0, y: 0 }]);
  });
});

const entered = (id: number, name: string, input = `{"in":"${name}"}`): HistoryEvent => ({
  id,
  type: 'TaskStateEntered',
  timestamp: new Date(0),
  stateEnteredEventDetails: { name, input }
});
const exited = (id: number, name: string, output = `{"out":"${name}"}`): HistoryEvent => ({
  id,
  type: 'TaskStateExited',
  timestamp: new Date(0),
  stateExitedEventDetails: { name, output }
});
const event = (id: number, type: string, extra: Partial<HistoryEvent> = {}): HistoryEvent => ({ id, type: type as HistoryEvent['type'], timestamp: new Date(0), ...extra });

describe('statusFromHistory', () => {
  it.each<[string, HistoryEvent[], Record<string, StateInfo>]>([
    [
      'a state entered, given a task and exited, in any order',
      [exited(5, 'T'), entered(2, 'T'), event(3, 'TaskScheduled', { taskScheduledEventDetails: { resource: 'arn:aws:lambda:us-east-1:1:function:f', resourceType: 'lambda', region: 'us-east-1', parameters: '{}' } })],
      { T: { status: 'SUCCEEDED', input: '{"in":"T"}', output: '{"out":"T"}', resource: 'arn:aws:lambda:us-east-1:1:function:f' } }
    ],
    [
      'a failed execution: what still runs has failed, what exited stays succeeded',
      [entered(2, 'A'), exited(3, 'A'), entered(4, 'B'), event(5, 'TaskFailed'), event(6, 'ExecutionFailed')],
      { A: { status: 'SUCCEEDED', input: '{"in":"A"}', output: '{"out":"A"}' }, B: { status: 'FAILED', input: '{"in":"B"}', output: null } }
    ],
    [
      'an aborted execution',
      [entered(2, 'Wait'), event(3, 'ExecutionAborted')],
      { Wait: { status: 'FAILED', input: '{"in":"Wait"}', output: null } }
    ],
    [
      'a failure handled by a catcher leaves the state it leads to running',
      [entered(2, 'T'), event(3, 'TaskFailed'), exited(4, 'T'), entered(5, 'Handle')],
      { T: { status: 'SUCCEEDED', input: '{"in":"T"}', output: '{"out":"T"}' }, Handle: { status: 'RUNNING', input: '{"in":"Handle"}', output: null } }
    ],
    [
      'a scheduled Lambda function goes to the last state still running',
      [entered(1, 'A'), entered(2, 'B'), exited(3, 'B'), event(4, 'LambdaFunctionScheduled', { lambdaFunctionScheduledEventDetails: { resource: 'arn:aws:lambda:us-east-1:1:function:g' } })],
      { A: { status: 'RUNNING', input: '{"in":"A"}', output: null, resource: 'arn:aws:lambda:us-east-1:1:function:g' }, B: { status: 'SUCCEEDED', input: '{"in":"B"}', output: '{"out":"B"}' } }
    ],
    [
      'an exit whose entry is on an older page, and a state entered again',
      [exited(9, 'Old'), entered(10, 'Loop'), exited(11, 'Loop'), entered(12, 'Loop', '{"again":true}')],
      { Loop: { status: 'RUNNING', input: '{"again":true}', output: '{"out":"Loop"}' } }
    ],
    ['no events', [], {}]
  ])('%s', (_name, events, expected) => {
    expect(Object.fromEntries(statusFromHistory(events))).toEqual(expected);
  });

  // Which state an event belongs to: its chain of previous events back to the
  // state's entry; events of a Parallel or Map state as a whole belong to it.
  const after = (id: number, previousEventId: number, type: string) => event(id, type, { previousEventId });
  const enteredAs = (id: number, type: string, name: string, previousEventId?: number): HistoryEvent => ({
    ...entered(id, name),
    type: type as HistoryEvent['type'],
    previousEventId
  });
  const statuses = (events: HistoryEvent[]) => Object.fromEntries([...statusFromHistory(events)].map(([name, info]) => [name, info.status]));

  it.each<[string, HistoryEvent[], Record<string, string>]>([
    [
      'a retried task runs on after its failed attempt, and so does another state',
      [entered(2, 'A'), entered(3, 'T'), after(4, 3, 'TaskScheduled'), after(5, 4, 'TaskStarted'), after(6, 5, 'TaskFailed'), after(7, 6, 'TaskScheduled'), after(8, 7, 'TaskStarted')],
      { A: 'RUNNING', T: 'RUNNING' }
    ],
    [
      'a failed attempt no retry followed (yet) is the failed state alone',
      [entered(2, 'A'), entered(3, 'T'), after(4, 3, 'LambdaFunctionScheduled'), after(5, 4, 'LambdaFunctionTimedOut')],
      { A: 'RUNNING', T: 'FAILED' }
    ],
    [
      'a failure in one branch leaves the other branch running',
      [
        enteredAs(2, 'ParallelStateEntered', 'P'),
        after(3, 2, 'ParallelStateStarted'),
        enteredAs(4, 'TaskStateEntered', 'Left', 3),
        enteredAs(5, 'TaskStateEntered', 'Right', 3),
        after(6, 4, 'TaskScheduled'),
        after(7, 5, 'TaskScheduled'),
        after(8, 6, 'TaskFailed')
      ],
      { P: 'RUNNING', Left: 'FAILED', Right: 'RUNNING' }
    ],
    [
      'a Parallel state that failed as a whole, caught by its catcher',
      [enteredAs(2, 'ParallelStateEntered', 'P'), enteredAs(3, 'PassStateEntered', 'In', 2), after(4, 3, 'ParallelStateFailed'), exited(5, 'P'), entered(6, 'Handle')],
      { P: 'SUCCEEDED', In: 'RUNNING', Handle: 'RUNNING' }
    ],
    ['a Fail state fails with its execution', [entered(2, 'A'), exited(3, 'A'), enteredAs(4, 'FailStateEntered', 'Stop'), event(5, 'ExecutionFailed')], { A: 'SUCCEEDED', Stop: 'FAILED' }],
    ['a timed-out execution stops what ran', [entered(2, 'Hold'), event(3, 'ExecutionTimedOut')], { Hold: 'FAILED' }],
    [
      'a redriven execution runs again where it failed',
      [entered(2, 'A'), exited(3, 'A'), entered(4, 'T'), after(5, 4, 'TaskFailed'), after(6, 5, 'ExecutionFailed'), event(7, 'ExecutionRedriven'), entered(8, 'T')],
      { A: 'SUCCEEDED', T: 'RUNNING' }
    ],
    [
      'a redriven execution whose task is scheduled again without a new entry',
      [entered(4, 'T'), after(5, 4, 'TaskFailed'), after(6, 5, 'ExecutionFailed'), after(7, 6, 'ExecutionRedriven'), after(8, 7, 'TaskScheduled')],
      { T: 'RUNNING' }
    ],
    [
      'a failed run of a distributed Map state is the Map state failing, not the state entered after it',
      [enteredAs(2, 'MapStateEntered', 'M'), after(3, 2, 'MapRunStarted'), enteredAs(4, 'PassStateEntered', 'Beside'), after(5, 3, 'MapRunFailed')],
      { M: 'FAILED', Beside: 'RUNNING' }
    ],
    [
      'a failed iteration of a Map state is not the Map state failing',
      [enteredAs(2, 'MapStateEntered', 'M'), after(3, 2, 'MapIterationStarted'), after(4, 3, 'MapIterationFailed')],
      { M: 'RUNNING' }
    ]
  ])('%s', (_name, events, expected) => {
    expect(statuses(events)).toEqual(expected);
  });

  it('ignores events without a type and leaves the given list as it was', () => {
    const events = [exited(3, 'A'), { ...entered(1, 'A'), type: undefined }, entered(2, 'B')];
    const copy = [...events];
    expect(Object.fromEntries(statusFromHistory(events))).toEqual({ B: { status: 'RUNNING', input: '{"in":"B"}', output: null } });
    expect(events).toEqual(copy);
  });
});

describe('executionGraph', () => {
  it('colours the nodes by bare state name and draws each edge id once', () => {
    const { nodes, edges } = executionGraph(CHOICE, [entered(1, 'C'), exited(2, 'C'), entered(3, 'X'), event(4, 'ExecutionFailed')]);
    expect(nodes.map((n) => [n.id, n.data.status])).toEqual([
      ['C', 'SUCCEEDED'],
      ['X', 'FAILED'],
      ['Y', 'PENDING']
    ]);
    expect(edgeRows(edges)).toEqual([
      ['e-C-X', 'C', 'X', 'Choice'],
      ['e-C-Y-default', 'C', 'Y', 'Default']
    ]);
    const built = definitionToGraph(CHOICE);
    expect(nodes.map((n) => n.position)).toEqual(layoutGraph(built.nodes, built.edges).nodes.map((n) => n.position));
  });

  it('shows states of the same name in two branches with one status', () => {
    const twin = def({ P: { Type: 'Parallel', Branches: [{ StartAt: 'S', States: { S: { Type: 'Pass', End: true } } }, { StartAt: 'S', States: { S: { Type: 'Pass', End: true } } }], End: true } });
    const { nodes } = executionGraph(twin, [entered(1, 'S'), exited(2, 'S')]);
    expect(nodes.map((n) => [n.id, n.data.status])).toEqual([
      ['P', 'PENDING'],
      ['P.branch_0.S', 'SUCCEEDED'],
      ['P.branch_1.S', 'SUCCEEDED']
    ]);
  });

  it('leaves every node pending without events', () => {
    expect(executionGraph(PASS_CHAIN, []).nodes.every((n) => n.data.status === 'PENDING')).toBe(true);
  });
});

describe('resolveLinkedResource', () => {
  const info = (resource?: string): StateInfo => ({ status: 'SUCCEEDED', output: null, resource });

  it.each([
    [
      'lambda:invoke with a function ARN in its Parameters',
      null,
      { Type: 'Task', Resource: 'arn:aws:states:::lambda:invoke', Parameters: { FunctionName: 'arn:aws:lambda:us-east-1:123456789012:function:resize:$LATEST' } },
      {
        type: 'Lambda',
        label: 'Lambda Function',
        name: 'resize',
        href: '/lambda/function/' + encodeURIComponent('arn:aws:lambda:us-east-1:123456789012:function:resize:$LATEST'),
        logGroup: '/aws/lambda/resize'
      }
    ],
    [
      'lambda:invoke with the function in its Arguments',
      null,
      { Type: 'Task', Resource: 'arn:aws:states:::lambda:invoke', Arguments: { FunctionName: 'arn:aws:lambda:eu-west-1:1:function:thumb' } },
      { type: 'Lambda', label: 'Lambda Function', name: 'thumb', href: '/lambda/function/' + encodeURIComponent('arn:aws:lambda:eu-west-1:1:function:thumb'), logGroup: '/aws/lambda/thumb' }
    ],
    [
      'a Lambda function ARN as the resource',
      null,
      { Type: 'Task', Resource: 'arn:aws:lambda:us-east-1:123456789012:function:worker' },
      { type: 'Lambda', label: 'Lambda Function', name: 'worker', href: '/lambda/function/' + encodeURIComponent('arn:aws:lambda:us-east-1:123456789012:function:worker'), logGroup: '/aws/lambda/worker' }
    ],
    [
      'the synchronous start of a nested state machine',
      null,
      { Type: 'Task', Resource: 'arn:aws:states:::states:startExecution.sync:2', Parameters: { StateMachineArn: 'arn:aws:states:us-east-1:123456789012:stateMachine:Child' } },
      { type: 'StepFunctions', label: 'State Machine', name: 'Child', href: '/stepfunctions/details?id=' + encodeURIComponent('arn:aws:states:us-east-1:123456789012:stateMachine:Child') }
    ],
    [
      'the resource the history scheduled, over the definition',
      info('arn:aws:lambda:local:1:function:fromHistory'),
      { Type: 'Task', Resource: 'arn:aws:lambda:local:1:function:fromDefinition' },
      { type: 'Lambda', label: 'Lambda Function', name: 'fromHistory', href: '/lambda/function/' + encodeURIComponent('arn:aws:lambda:local:1:function:fromHistory'), logGroup: '/aws/lambda/fromHistory' }
    ],
    [
      "the history's short form of an integration: the definition's function",
      info('invoke'),
      { Type: 'Task', Resource: 'arn:aws:states:::lambda:invoke', Parameters: { FunctionName: 'arn:aws:lambda:us-east-1:1:function:short' } },
      { type: 'Lambda', label: 'Lambda Function', name: 'short', href: '/lambda/function/' + encodeURIComponent('arn:aws:lambda:us-east-1:1:function:short'), logGroup: '/aws/lambda/short' }
    ],
    ['another service integration', null, { Type: 'Task', Resource: 'arn:aws:states:::dynamodb:putItem' }, null],
    ['the callback form of a Lambda invocation', null, { Type: 'Task', Resource: 'arn:aws:states:::lambda:invoke.waitForTaskToken', Parameters: { FunctionName: 'f' } }, null],
    ['a function given by name only', null, { Type: 'Task', Resource: 'arn:aws:states:::lambda:invoke', Parameters: { FunctionName: 'resize' } }, null],
    ['a state with no resource', null, { Type: 'Pass' }, null],
    ['a resource that is not text', null, { Type: 'Task', Resource: 42 }, null],
    ['nothing at all', null, null, null]
  ])('%s', (_name, state, raw, expected) => {
    expect(resolveLinkedResource(state, raw)).toEqual(expected);
  });
});
