// Shared by the vertex stages of the lit, reflection and terrain programs.
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];

varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
varying vec4 color;

// One bone influence: weight w of bone b (stored as a float).
void add_influence(float w, float b, inout vec3 p, inout vec3 n, inout vec3 t)
{
    int i = int(b);
    p += w * (bone_r[i] * (gl_Vertex.xyz - bone_c[i]) + bone_t[i]);
    n += w * (bone_r[i] * gl_Normal);
    t += w * (bone_r[i] * gl_MultiTexCoord1.xyz);
}

// Position, normal and tangent after skinning: set 2 holds the four weights,
// set 3 the four bone indices. The weights are not normalised.
void skin_vertex()
{
    if (nbones == 0) {
        normal = normalize(gl_NormalMatrix * gl_Normal);
        tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
        vec4 eye = gl_ModelViewMatrix * gl_Vertex;
        viewer = eye.xyz / eye.w;
        gl_Position = ftransform();
        return;
    }
    vec3 p = vec3(0.0);
    vec3 n = vec3(0.0);
    vec3 t = vec3(0.0);
    add_influence(gl_MultiTexCoord2.x, gl_MultiTexCoord3.x, p, n, t);
    add_influence(gl_MultiTexCoord2.y, gl_MultiTexCoord3.y, p, n, t);
    add_influence(gl_MultiTexCoord2.z, gl_MultiTexCoord3.z, p, n, t);
    add_influence(gl_MultiTexCoord2.w, gl_MultiTexCoord3.w, p, n, t);
    vec4 skinned = vec4(p, 1.0);
    viewer = (gl_ModelViewMatrix * skinned).xyz;
    normal = normalize(gl_NormalMatrix * n);
    tangent = normalize(gl_NormalMatrix * t);
    gl_Position = gl_ModelViewProjectionMatrix * skinned;
}

// Light 0 and the material for the lit fragment rule; the light model's
// ambient is left out for the terrain.
void pass_lighting(bool with_model_ambient)
{
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    if (with_model_ambient)
        ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
