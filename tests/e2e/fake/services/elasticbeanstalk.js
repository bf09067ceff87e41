// Elastic Beanstalk (query protocol): applications, environments and
// application versions, with paging by NextToken, and the environment actions
// RestartAppServer, TerminateEnvironment and AbortEnvironmentUpdate.
// Seed: { applications: [{ ApplicationName, Description?, DateCreated?, DateUpdated? }],
//   environments: [{ EnvironmentId, EnvironmentName, ApplicationName, Status?, Health?, ... }],
//   versions: [{ ApplicationName, VersionLabel, Status?, SourceBundle?: { S3Bucket, S3Key }, ... }],
//   pageSize?: n,   (the default page of DescribeEnvironments and DescribeApplicationVersions)
//   refuse: { Action: { code, message, status? } } }   (every call of Action fails)
// State: `actions` lists the environment actions answered: { action, EnvironmentId }.
import { AwsError } from '../protocols.js';

const DEFAULT_PAGE = 100;

function refused(ctx, action) {
  const r = ctx.state.refuse[action];
  if (r) throw new AwsError(r.code, r.message, { status: r.status ?? 400 });
}

const toDate = (v) => (v === undefined ? undefined : v instanceof Date ? v : new Date(v));
const list = (v) => (v === undefined ? [] : Array.isArray(v) ? v : [v]);

function page(items, input, ctx) {
  const size = input.MaxRecords === undefined ? ctx.state.pageSize : Number(input.MaxRecords);
  if (!Number.isInteger(size) || size < 1 || size > 1000) throw new AwsError('InvalidParameterValue', 'MaxRecords must be between 1 and 1000.');
  let from = 0;
  if (input.NextToken !== undefined) {
    from = Number(input.NextToken);
    if (!Number.isInteger(from) || from < 0 || from > items.length) throw new AwsError('InvalidParameterValue', 'Invalid NextToken.');
  }
  return { items: items.slice(from, from + size), next: from + size < items.length ? String(from + size) : undefined };
}

function environmentOut(env, ctx) {
  return {
    EnvironmentArn: `arn:aws:elasticbeanstalk:${ctx.region}:${ctx.account}:environment/${env.ApplicationName}/${env.EnvironmentName}`,
    ...env,
    DateCreated: toDate(env.DateCreated),
    DateUpdated: toDate(env.DateUpdated),
  };
}

function applicationOut(app, ctx) {
  const versions = ctx.state.versions.filter((v) => v.ApplicationName === app.ApplicationName).map((v) => v.VersionLabel);
  return {
    ApplicationArn: `arn:aws:elasticbeanstalk:${ctx.region}:${ctx.account}:application/${app.ApplicationName}`,
    Versions: versions,
    ...app,
    DateCreated: toDate(app.DateCreated),
    DateUpdated: toDate(app.DateUpdated),
  };
}

function versionOut(v) {
  return { Status: 'Processed', ...v, DateCreated: toDate(v.DateCreated), DateUpdated: toDate(v.DateUpdated) };
}

// RestartAppServer and the like name their environment by id or by name.
function target(input, ctx) {
  const env = ctx.state.environments.find((e) => (input.EnvironmentId !== undefined ? e.EnvironmentId === input.EnvironmentId : e.EnvironmentName === input.EnvironmentName));
  if (!env) {
    const which = input.EnvironmentId !== undefined ? `EnvironmentId = '${input.EnvironmentId}'` : `EnvironmentName = '${input.EnvironmentName}'`;
    throw new AwsError('InvalidParameterValue', `No Environment found for ${which}.`);
  }
  return env;
}

function log(ctx, action, env) {
  ctx.state.actions.push({ action, EnvironmentId: env.EnvironmentId });
}

export default {
  name: 'elasticbeanstalk',
  hosts: [/^elasticbeanstalk\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'http://elasticbeanstalk.amazonaws.com/docs/2010-12-01/',
  initialState: () => ({ applications: [], environments: [], versions: [], pageSize: DEFAULT_PAGE, refuse: {}, actions: [] }),
  seed(state, data) {
    state.applications.push(...(data.applications ?? []));
    state.environments.push(...(data.environments ?? []));
    state.versions.push(...(data.versions ?? []));
    if (data.pageSize !== undefined) state.pageSize = data.pageSize;
    Object.assign(state.refuse, data.refuse ?? {});
  },
  actions: {
    DescribeApplications(input, ctx) {
      refused(ctx, 'DescribeApplications');
      const names = list(input.ApplicationNames);
      return { Applications: ctx.state.applications.filter((a) => !names.length || names.includes(a.ApplicationName)).map((a) => applicationOut(a, ctx)) };
    },
    DescribeEnvironments(input, ctx) {
      refused(ctx, 'DescribeEnvironments');
      const ids = list(input.EnvironmentIds);
      const names = list(input.EnvironmentNames);
      const found = ctx.state.environments.filter((e) =>
        (input.ApplicationName === undefined || e.ApplicationName === input.ApplicationName)
        && (input.VersionLabel === undefined || e.VersionLabel === input.VersionLabel)
        && (!ids.length || ids.includes(e.EnvironmentId))
        && (!names.length || names.includes(e.EnvironmentName)));
      const { items, next } = page(found, input, ctx);
      return { Environments: items.map((e) => environmentOut(e, ctx)), ...(next ? { NextToken: next } : {}) };
    },
    DescribeApplicationVersions(input, ctx) {
      refused(ctx, 'DescribeApplicationVersions');
      const labels = list(input.VersionLabels);
      const found = ctx.state.versions.filter((v) =>
        (input.ApplicationName === undefined || v.ApplicationName === input.ApplicationName)
        && (!labels.length || labels.includes(v.VersionLabel)));
      const { items, next } = page(found, input, ctx);
      return { ApplicationVersions: items.map(versionOut), ...(next ? { NextToken: next } : {}) };
    },
    RestartAppServer(input, ctx) {
      refused(ctx, 'RestartAppServer');
      const env = target(input, ctx);
      log(ctx, 'RestartAppServer', env);
      return {};
    },
    TerminateEnvironment(input, ctx) {
      refused(ctx, 'TerminateEnvironment');
      const env = target(input, ctx);
      if (env.Status === 'Terminating' || env.Status === 'Terminated') throw new AwsError('InvalidParameterValue', `Environment named ${env.EnvironmentName} is in an invalid state for this operation. Must be Ready.`);
      env.Status = 'Terminating';
      log(ctx, 'TerminateEnvironment', env);
      return environmentOut(env, ctx);
    },
    AbortEnvironmentUpdate(input, ctx) {
      refused(ctx, 'AbortEnvironmentUpdate');
      const env = target(input, ctx);
      if (env.Status !== 'Updating') throw new AwsError('OperationInProgressFailure', `Environment named ${env.EnvironmentName} is not updating.`);
      env.Status = 'Ready';
      log(ctx, 'AbortEnvironmentUpdate', env);
      return {};
    },
  },
};
